#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct WindowsVersion {
    unsigned majorNumber = 0;
    unsigned minorNumber = 0;
    unsigned build = 0;
    bool isWorkstation = false;
};

/// What a system tells about itself: its own name, or else the numbers from which Windows is named.
struct OsFacts {
    enum class Edition { Plain, HomeServer, ServerR2, MediaCenter, Starter, TabletPc };

    std::string name;
    std::optional<WindowsVersion> reported;  ///< What programs are told, which may be older than the truth.
    std::optional<WindowsVersion> kernel;
    Edition edition = Edition::Plain;  ///< Of version 5.2.
    std::string servicePack;
};

/// `root` is where the system's files are found.
OsFacts osFacts(const std::string& root = "");

/// The same for every user of the machine. Identifiers and serial numbers may have blanks around them.
/// A system that has not yet booted once holds none.
std::optional<std::string> machineIdentifier(const std::string& root = "");

/// Of the disks that have one and are not attached by USB. `sysfs` is where the kernel describes them.
std::vector<std::string> diskSerialNumbers(const std::string& sysfs = "/sys");
std::optional<std::string> bootDiskSerialNumber();

/// Of the Ethernet and wireless adapters, in the system's order.
std::vector<std::vector<uint8_t>> hardwareAddresses();

bool hasDefaultRoute();

}  // namespace platform
