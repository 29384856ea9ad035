#include <map>
#include <mutex>

#include <qz/core/libqz_log.h>
#include <qz/system/ics_system_info_service.h>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/locks.h"
#include "platform/fonts.h"
#include "platform/machine.h"
#include "system/os_name.h"
#include "system/reachability.h"

namespace {

struct AdHocTable {
    std::mutex mutex;
    std::map<std::string, std::string> values;
};

/// Never destroyed, so that a thread that outlives `main` can still use it.
AdHocTable& adHocTable() {
    static auto* const table = new AdHocTable;
    return *table;
}

template <class Value>
Value valueOrEmpty(const std::map<std::string, Value>& table, const std::string& key) {
    const auto found = table.find(key);
    return found != table.end() ? found->second : Value();
}

std::string trimmed(const std::string& text) {
    return std::string(ascii::trim(text));
}

std::string formatHardwareAddress(const std::vector<uint8_t>& bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : bytes) {
        if (!text.empty()) text += '-';
        text += {kDigits[byte / 16], kDigits[byte % 16]};
    }
    return text;
}

/// What needs nothing of the platform.
class CSSystemInfoService : public ICSSystemInfoService {
public:
    explicit CSSystemInfoService(QZ::ICSAppFactory* app) : app_(app), fontsLock_(makeMutex(app)) {}

    bool obtainIsHostReachable(const std::string& host, unsigned int port) override {
        return isHostReachable(app_, host, port);
    }

    bool obtainIsHTTPURLReachable(const std::string& url) override { return isUrlReachable(app_, url); }

    int registerApplicationFontResource(const std::string& family, const std::string& text, bool flag,
                                        const std::string& path) override {
        const int error = _addApplicationFontResource(path);
        const ScopedLock lock(*fontsLock_);
        fontFamilies_[family].emplace_back(text, flag, error == 0 ? path : "");
        return error;
    }

    std::vector<FontInfo> obtainApplicationFontFamilyInfo(const std::string& family) override {
        const ScopedLock lock(*fontsLock_);
        return valueOrEmpty(fontFamilies_, family);
    }

    void registerAdHocSystemInfo(const std::string& key, const std::string& value) override {
        const std::lock_guard lock(adHocTable().mutex);
        adHocTable().values[key] = value;
    }

    std::string obtainAdHocSystemInfo(const std::string& key) override {
        const std::lock_guard lock(adHocTable().mutex);
        return valueOrEmpty(adHocTable().values, key);
    }

    void registerNativeCppCall(int, std::function<void(int, const std::string&)>) override { qzAssert(false); }

    bool triggerAppCall(int, const std::string&, std::function<void(const std::string&)>) override {
        qzAssert(false);
        return false;
    }

    bool triggerAppCall(int, const std::string&) override {
        qzAssert(false);
        return false;
    }

    std::string triggerAppCallSync(int, const std::string&) override {
        qzAssert(false);
        return {};
    }

protected:
    virtual int _addApplicationFontResource(const std::string& path) = 0;

    QZ::ICSAppFactory* app_;

private:
    std::unique_ptr<ICSSyncLock> fontsLock_;
    std::map<std::string, std::vector<FontInfo>> fontFamilies_;
};

class CSSystemInfoService_WIN final : public CSSystemInfoService {
public:
    using CSSystemInfoService::CSSystemInfoService;

    std::string obtainOSName() override { return osNameOf(platform::osFacts()); }

    std::string obtainMachineIdentifier() override {
        const std::string identifier = trimmed(platform::machineIdentifier().value_or(""));
        return identifier.find_first_not_of('0') == std::string::npos ? "" : identifier;
    }

    std::vector<std::string> obtainMACAddresses() override {
        std::vector<std::string> texts;
        for (const auto& address : platform::hardwareAddresses()) texts.push_back(formatHardwareAddress(address));
        return texts;
    }

    bool obtainIsInternetConnected() override { return platform::hasDefaultRoute(); }

    std::vector<std::string> obtainDiskIdentifiers() override {
        std::vector<std::string> serials = platform::diskSerialNumbers();
        for (std::string& serial : serials) serial = trimmed(serial);
        return serials;
    }

    std::vector<std::string> obtainStableDiskIdentifiers() override {
        if (const auto serial = platform::bootDiskSerialNumber()) return {trimmed(*serial)};
        return {};
    }

    bool obtainIsCharacterSupportedByFont(uint32_t character, const std::string& faceName) override {
        return platform::fontHasCharacter(faceName, static_cast<char16_t>(character));
    }

private:
    int _addApplicationFontResource(const std::string& path) override {
        if (platform::addPrivateFonts(path)) return 0;
        const std::string message = "Cannot add font resource.\r\n" + path;
        return logAndFail(app_, "system_info_service_win:_add_application_font_resource:" + message, message);
    }
};

}  // namespace

ICSSystemInfoService* CSSystemInfoServiceFactory::create() {
    return new CSSystemInfoService_WIN(app_);
}

ICSSystemInfoService* CSSystemInfoServiceFactory::obtain() {
    return obtainInstance(&ICSSystemInfoServiceFactory::create);
}
