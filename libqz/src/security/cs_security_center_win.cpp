/*
 * Keeps secrets and the master key in Windows storage for the shared cryptography of
 * CSSecurityCenter. Secrets are credentials; the master key is a credential too, unless a registry
 * switch moves it to a registry value sealed with DPAPI. Loading and saving the key both read that
 * switch, so both look in the same place as long as it does not change. Failures are logged with a
 * tag and passed on as a status or false.
 */
#include <qz/core/libqz_log.h>

#include "security/cs_security_center.h"

namespace {

using platform::StoredValue;
using platform::StoreStatus;

// A secret named "x" is stored as "orlinde:x". The colon keeps every secret's name different from
// the master key's target below.
constexpr char kSecretPrefix[] = "orlinde:";
constexpr char kMasterKeyTarget[] = "orlinde_cred";

constexpr char kRegistryKey[] = R"(Software\Havelstone\OrlindeCommon)";
/// When this is the number 1, the master key lives in the registry instead of a credential.
constexpr char kSwitchValue[] = "C6A7208AE28E1753";
constexpr char kMasterKeyValue[] = "7ECD45C62D0D5E9E9284";

bool logIfFailed(bool isDone, const char* tag) {
    if (!isDone) qzLogCritical(tag);
    return isDone;
}

// Missing counts as a failure here too, so a first start logs it.
StoredValue logIfFailed(StoredValue stored, const char* tag) {
    logIfFailed(stored.status == StoreStatus::Ok, tag);
    return stored;
}

/// A key file that cannot be a key would make every later save fail.
void replaceUnusableUserKey() {
    if (platform::replaceUnusableUserKey()) qzLogCritical("sc_win:user key replaced");
}

bool writeCredential(const std::string& target, const std::string& secret, const char* failureTag) {
    replaceUnusableUserKey();
    const bool isWritten = logIfFailed(platform::writeCredential(target, secret), failureTag);
    qzAssert(isWritten);
    return isWritten;
}

/// Nothing when the switch cannot be read just now: a guess could lead to a second master key.
std::optional<bool> readKeyStoreRegistrySwitch() {
    const StoredValue number = platform::readRegistryNumber(kRegistryKey, kSwitchValue);
    if (number.status == StoreStatus::Unavailable) return std::nullopt;
    // A switch that is absent or holds another number selects the credential.
    return number.value == "1";
}

StoredValue readKeyStoreRegistryValue() {
    StoredValue text = platform::readRegistryText(kRegistryKey, kMasterKeyValue);
    // An empty value holds no key. Calling it Missing allows a new key to be made and written over
    // it.
    if (text.status == StoreStatus::Ok && text.value.empty()) text.status = StoreStatus::Missing;
    return text;
}

class CSSecurityCenter_WIN final : public CSSecurityCenter {
public:
    bool saveSecret(const std::string& name, const std::string& value) override {
        return writeCredential(kSecretPrefix + name, value, "sc_win:ss:fail write");
    }

    std::pair<bool, std::string> loadSecret(const std::string& name) override {
        StoredValue secret = logIfFailed(platform::readCredential(kSecretPrefix + name), "sc_win:ls:fail read");
        return {secret.status == StoreStatus::Ok, std::move(secret.value)};
    }

    bool removeSecret(const std::string& name) override {
        const StoreStatus status = platform::deleteCredential(kSecretPrefix + name);
        // A secret that was not there also gives false; only the tag in the log differs.
        return logIfFailed(status == StoreStatus::Ok,
                           status == StoreStatus::Missing ? "sc_win:rs:not found" : "sc_win:rs:fail delete");
    }

private:
    bool saveKey_AES256(const std::string& keyText) override {
        // An empty optional is also unequal to true. In that case loadKey_AES256 reports
        // Unavailable, after which loadOrCreateMasterKey makes no key to save.
        if (readKeyStoreRegistrySwitch() != true) {
            return writeCredential(kMasterKeyTarget, keyText, "sc_win:ska:fail save");
        }

        replaceUnusableUserKey();
        const auto sealed = platform::protectData(keyText);
        // The && matters: `sealed` may only be dereferenced once it is known to hold a value.
        return logIfFailed(sealed.has_value(), "sc_win:ska:fail dpapi encrypt") &&
               logIfFailed(platform::writeRegistryText(kRegistryKey, kMasterKeyValue, *sealed),
                           "sc_win:ska:fail write fallback reg");
    }

    StoredValue loadKey_AES256() override {
        const std::optional<bool> isInRegistry = readKeyStoreRegistrySwitch();
        // With the switch unreadable, neither place is tried. Unavailable keeps the caller from
        // making a second key.
        if (isInRegistry != true) {
            return logIfFailed(
                isInRegistry ? platform::readCredential(kMasterKeyTarget) : StoredValue{StoreStatus::Unavailable},
                "sc_win:ska:fail load");
        }
        StoredValue sealed = logIfFailed(readKeyStoreRegistryValue(), "sc_win:ska:fail read fallback reg");
        // The status goes back unchanged, because the caller creates a key after Missing but not
        // after Unavailable.
        if (sealed.status != StoreStatus::Ok) return sealed;
        return logIfFailed(platform::unprotectData(sealed.value), "sc_win:ska:fail dpapi decrypt");
    }
};

}  // namespace

ICSSecurityCenter* CSSecurityCenterFactory::createCSSecurityCenter() {
    // Each call makes a new object, which has its own keys and initializes them on first use.
    return new CSSecurityCenter_WIN;
}

ICSSecurityCenter* CSSecurityCenterFactory::obtainCSSecurityCenter() {
    return obtainInstance(&ICSSecurityCenterFactory::createCSSecurityCenter);
}
