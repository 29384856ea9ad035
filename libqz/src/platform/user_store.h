#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_lock.h"

// The user's credentials, registry and data protection: files under "$XDG_DATA_HOME/libqz" that only
// the user can open. Each is replaced in one step, and secrets are sealed under a random key that lies
// beside them. A registry value is a text file that an administrator can write, such as "dword:1".
namespace platform {

enum class StoreStatus {
    Ok,
    Missing,
    Damaged,      ///< It is there, but will never be readable.
    Unavailable,  ///< It could not be read just now, and may well be sound.
};

struct StoredValue {
    StoreStatus status;
    std::string value = {};
};

/// Replaces a key of this user that exists but cannot be a key, with a new one. What was sealed under
/// the old one is lost with it. Of several that find the same damage, one replaces it. True when this
/// call did.
bool replaceUnusableUserKey();

/// Keeps other processes and threads out of the same section. Null when the store cannot be written.
std::unique_ptr<FileLock> lockUserStore();

StoredValue readCredential(const std::string& target);
bool writeCredential(const std::string& target, std::string_view secret);
StoreStatus deleteCredential(const std::string& target);

/// A DWORD as `.reg` files write it, "dword:" and up to 8 hexadecimal digits, with blanks or a line
/// break behind. The number comes as its decimal text. A value of another type or form is `Damaged`.
StoredValue readRegistryNumber(const std::string& key, const std::string& name);
StoredValue readRegistryText(const std::string& key, const std::string& name);
bool writeRegistryText(const std::string& key, const std::string& name, const std::string& text);

/// Seals data for this user, as Base64 text.
std::optional<std::string> protectData(std::string_view data);
StoredValue unprotectData(const std::string& text);

}  // namespace platform
