#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <qz/core/ics_factory.h>

/// Facts about the machine, the application's own fonts, and a table of texts for the whole process.
///
/// Any thread may call any operation. A fact that cannot be found is empty or false, and registers no error.
class QZ_API ICSSystemInfoService {
public:
    /// The text, the flag and the path of one registration.
    using FontInfo = std::tuple<std::string, bool, std::string>;

    virtual ~ICSSystemInfoService() = default;

    /// The product's name; on Linux, the distribution's "PRETTY_NAME" from os-release, or "Linux" when
    /// that is missing, empty or malformed.
    virtual std::string obtainOSName() = 0;
    /// On Linux, from the machine-id files; empty when a system that has not booted yet marks the
    /// identifier as not made.
    virtual std::string obtainMachineIdentifier() = 0;
    /// Of the Ethernet and wireless adapters, as "00-1A-2B-3C-4D-5E".
    virtual std::vector<std::string> obtainMACAddresses() = 0;

    /// Whether the system has a route to the outside. Sends nothing.
    virtual bool obtainIsInternetConnected() = 0;
    /// Whether the first address of `host` accepts a TCP connection within 3 seconds.
    virtual bool obtainIsHostReachable(const std::string& host, unsigned int port) = 0;
    /// Whether a HEAD request is answered within 5 seconds, with a status from 200 to 399. Only HTTP
    /// and HTTPS are spoken: a URL with another scheme is false, and one without a scheme is HTTP's.
    /// Like every HTTP transfer, it needs `qzLoadCurlLibrary` first.
    virtual bool obtainIsHTTPURLReachable(const std::string& url) = 0;

    /// The serial numbers of the disks that are not attached by USB.
    virtual std::vector<std::string> obtainDiskIdentifiers() = 0;
    /// The serial number of the disk that the system starts from.
    virtual std::vector<std::string> obtainStableDiskIdentifiers() = 0;

    /// Makes the fonts of a file available to this process until it ends. Returns 0 or an error id,
    /// at once for a path that is not a regular file (a pipe, say). This object records the registration either way, a
    /// failed one with an empty path. What `text` and `flag` mean is up to the host. The file is held
    /// open from then on, so its fonts stay those that were checked, whatever replaces it at the path.
    /// Registering a file again while it is unchanged adds nothing and holds nothing more; it succeeds.
    virtual int registerApplicationFontResource(const std::string& family, const std::string& text, bool flag,
                                                const std::string& path) = 0;
    /// In the order of registration.
    virtual std::vector<FontInfo> obtainApplicationFontFamilyInfo(const std::string& family) = 0;
    /// Only the low 16 bits of `character` count. For an unknown face, the system's substitute answers.
    virtual bool obtainIsCharacterSupportedByFont(uint32_t character, const std::string& faceName) = 0;

    /// Every instance sees the same table. A key that was never set reads as empty.
    virtual void registerAdHocSystemInfo(const std::string& key, const std::string& value) = 0;
    virtual std::string obtainAdHocSystemInfo(const std::string& key) = 0;

    /// Hooks for a host's own implementation. The library's only write a `qzAssert` line.
    virtual void registerNativeCppCall(int id, std::function<void(int, const std::string&)> handler) = 0;
    virtual bool triggerAppCall(int id, const std::string& argument,
                                std::function<void(const std::string&)> completion) = 0;
    virtual bool triggerAppCall(int id, const std::string& argument) = 0;
    virtual std::string triggerAppCallSync(int id, const std::string& argument) = 0;
};

class QZ_API ICSSystemInfoServiceFactory : public ICSFactory {
public:
    virtual ICSSystemInfoService* create() = 0;
    virtual ICSSystemInfoService* obtain() = 0;
};

class QZ_API CSSystemInfoServiceFactory
    : public QZ::CSSingleInstanceFactory<ICSSystemInfoServiceFactory, ICSSystemInfoService> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSSystemInfoService* create() override;
    ICSSystemInfoService* obtain() override;
};
