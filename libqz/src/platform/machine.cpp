#include "platform/machine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

/// The lines of one of the kernel's tables that have at least `width` words.
std::vector<std::vector<std::string>> rowsOf(const fs::path& path, size_t width) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : linesOf(path)) {
        std::istringstream words(line);
        std::vector<std::string> row(std::istream_iterator<std::string>(words), {});
        if (row.size() >= width) rows.push_back(std::move(row));
    }
    return rows;
}

/// The first line behind a header of `offset` bytes.
std::optional<std::string> firstLineOf(const fs::path& path, std::streamsize offset = 0) {
    std::ifstream file(path);
    std::string line;
    return std::getline(file.ignore(offset), line) ? std::optional(line) : std::nullopt;
}

/// Sorted, and with links resolved.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; entry != end; entry.increment(error)) {
        entries.push_back(entry->path());
    }
    std::ranges::sort(entries);
    for (fs::path& entry : entries) entry = fs::weakly_canonical(entry, error);
    return entries;
}

/// A value of an os-release file, which a shell could also read: quoted, or a single word. Nothing
/// when it is malformed.
std::optional<std::string> shellValueOf(std::string_view value) {
    constexpr std::string_view kBlanks = " \t\r";
    constexpr std::string_view kSpecial = " \t\r\"'`$\\;&|<>()";
    value.remove_suffix(value.size() - (value.find_last_not_of(kBlanks) + 1));
    std::string text;
    if (value.starts_with('\'')) {
        if (value.size() < 2 || !value.ends_with('\'')) return std::nullopt;
        text = value.substr(1, value.size() - 2);
        return text.find('\'') == std::string::npos ? std::optional(text) : std::nullopt;
    }
    if (!value.starts_with('"')) {
        return value.find_first_of(kSpecial) == std::string_view::npos ? std::optional(std::string(value))
                                                                       : std::nullopt;
    }
    constexpr std::string_view kEscaped = "\"\\$`";
    for (size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '"') return i + 1 == value.size() ? std::optional(text) : std::nullopt;
        if (value[i] == '\\' && i + 1 < value.size() && kEscaped.find(value[i + 1]) != std::string_view::npos) ++i;
        text += value[i];
    }
    return std::nullopt;
}

/// The last assignment counts, as it would in a shell. An empty or malformed one names nothing.
std::string distributionName(const std::string& root) {
    constexpr std::string_view kKey = "PRETTY_NAME=";
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::error_code error;
        if (!fs::exists(root + path, error)) continue;

        std::optional<std::string> name;
        for (const std::string_view line : linesOf(root + path)) {
            if (line.starts_with(kKey)) name = shellValueOf(line.substr(kKey.size()));
        }
        return name && !name->empty() ? *name : "Linux";
    }
    return "Linux";
}

/// Virtual, NVMe and SCSI disks each keep it in a place of their own.
std::optional<std::string> serialNumberOf(const fs::path& disk) {
    constexpr std::streamsize kScsiPageHeaderSize = 4;
    if (auto serial = firstLineOf(disk / "serial")) return serial;
    if (auto serial = firstLineOf(disk / "device/serial")) return serial;
    return firstLineOf(disk / "device/vpd_pg80", kScsiPageHeaderSize);
}

bool isAttachedByUsb(const fs::path& disk) {
    return std::ranges::any_of(disk, [](const fs::path& name) { return name.native().starts_with("usb"); });
}

/// The block device behind a mount point. Its source is asked first, since some file systems make up a number.
std::optional<dev_t> deviceMountedAt(const char* mountPoint) {
    std::optional<dev_t> device;
    struct stat status = {};
    for (const auto& mount : rowsOf("/proc/self/mounts", 2)) {
        if (mount[1] != mountPoint) continue;
        if (::stat(mount[0].c_str(), &status) == 0 && S_ISBLK(status.st_mode))
            device = status.st_rdev;
        else if (::stat(mountPoint, &status) == 0)
            device = status.st_dev;
    }
    return device;
}

/// Descends through encrypted and logical volumes and through partitions.
fs::path diskBelow(const fs::path& device) {
    std::error_code ignored;
    if (fs::exists(device / "partition", ignored)) return diskBelow(device.parent_path());
    const auto lower = entriesOf(device / "slaves");
    return lower.empty() ? device : diskBelow(lower.front());
}

}  // namespace

OsFacts osFacts(const std::string& root) {
    OsFacts facts;
    facts.name = distributionName(root);
    return facts;
}

std::optional<std::string> machineIdentifier(const std::string& root) {
    // What the init system writes before the first boot, for which it makes the identifier then.
    const auto isMade = [](std::string_view line) {
        constexpr std::string_view kBlanks = " \t\r";
        line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
        line.remove_suffix(line.size() - (line.find_last_not_of(kBlanks) + 1));
        return line != "uninitialized";
    };
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto identifier = firstLineOf(root + file); identifier && isMade(*identifier)) return identifier;
    }
    return std::nullopt;
}

std::vector<std::string> diskSerialNumbers(const std::string& sysfs) {
    std::vector<std::string> serials;
    for (const fs::path& disk : entriesOf(sysfs + "/block")) {
        if (isAttachedByUsb(disk)) continue;
        if (const auto serial = serialNumberOf(disk)) serials.push_back(*serial);
    }
    return serials;
}

std::optional<std::string> bootDiskSerialNumber() {
    auto device = deviceMountedAt("/boot");
    if (!device) device = deviceMountedAt("/");
    if (!device) return std::nullopt;

    const std::string number = std::to_string(major(*device)) + ":" + std::to_string(minor(*device));
    std::error_code error;
    const fs::path folder = fs::canonical("/sys/dev/block/" + number, error);
    return error ? std::nullopt : serialNumberOf(diskBelow(folder));
}

std::vector<std::vector<uint8_t>> hardwareAddresses() {
    ifaddrs* first = nullptr;
    if (::getifaddrs(&first) != 0) return {};
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(first, ::freeifaddrs);

    std::vector<std::vector<uint8_t>> addresses;
    for (const ifaddrs* adapter = first; adapter; adapter = adapter->ifa_next) {
        if (!adapter->ifa_addr || adapter->ifa_addr->sa_family != AF_PACKET) continue;
        // Wireless adapters present themselves as Ethernet.
        const auto* link = reinterpret_cast<const sockaddr_ll*>(adapter->ifa_addr);
        if (link->sll_hatype == ARPHRD_ETHER) addresses.emplace_back(link->sll_addr, link->sll_addr + link->sll_halen);
    }
    return addresses;
}

bool hasDefaultRoute() {
    // A default route has an empty mask, or prefix; one to the loopback adapter, or to none, only rejects.
    const auto leadsOut = [](const std::string& adapter) { return adapter != "lo" && adapter != "*"; };
    const auto isDefaultV4 = [&](const auto& route) { return route[7] == "00000000" && leadsOut(route[0]); };
    const auto isDefaultV6 = [&](const auto& route) { return route[1] == "00" && leadsOut(route[9]); };
    return std::ranges::any_of(rowsOf("/proc/net/route", 8), isDefaultV4) ||
           std::ranges::any_of(rowsOf("/proc/net/ipv6_route", 10), isDefaultV6);
}

}  // namespace platform
