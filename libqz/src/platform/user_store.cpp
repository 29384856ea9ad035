#include "platform/user_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <cryptopp/base64.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto.h"
#include "platform/directory_reader.h"
#include "platform/file.h"

namespace platform {
namespace {

constexpr size_t kUserKeySize = 32;
constexpr std::string_view kNumberType = "dword:";
constexpr std::string_view kTextType = "text:";

NativePath storeFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return NativePath::fromSystem(data).child("libqz");
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return NativePath::fromSystem(home).child(".local/share/libqz");

    passwd account{};
    passwd* found = nullptr;
    char strings[4096];
    ::getpwuid_r(::getuid(), &account, strings, sizeof strings, &found);
    // Without a home, a path below a file makes every access fail.
    return NativePath::fromSystem(found ? account.pw_dir : "/dev/null").child(".local/share/libqz");
}

/// Any name, of any length, becomes one plain file name.
NativePath credentialFile(const std::string& target) {
    std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    CryptoPP::SHA256().CalculateDigest(writableBytesOf(digest), bytesOf(target), target.size());
    return storeFolder().child("credentials").child(filtered<CryptoPP::HexEncoder>(digest));
}

/// Stays readable, for the sake of whoever sets a value by hand.
NativePath registryFile(const std::string& key, const std::string& name) {
    std::string fileName = key + '.' + name;
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    std::ranges::replace_if(fileName, isSeparator, '.');
    return storeFolder().child("registry").child(fileName);
}

bool createPrivateFolder(const NativePath& folder) {
    const auto create = [&] { return ::mkdir(folder.c_str(), S_IRWXU) == 0 || errno == EEXIST; };
    return create() || (errno == ENOENT && createPrivateFolder(folder.parent()) && create());
}

StoreStatus statusOfFailure() {
    return errno == ENOENT ? StoreStatus::Missing : StoreStatus::Unavailable;
}

/// A FIFO or a device in a file's place makes no caller wait, nor read without end: only a regular
/// file is read, and only as far as its size when it was opened.
StoredValue readFile(const NativePath& path) {
    const FileDescriptor file = openWithoutWaiting(path, O_RDONLY);
    if (!file) return {statusOfFailure()};
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0) return {StoreStatus::Unavailable};
    if (!S_ISREG(status.st_mode)) return {StoreStatus::Damaged};

    std::string content;
    CryptoPP::SecBlock<char> chunk(4096);
    auto left = static_cast<size_t>(status.st_size);
    while (left > 0) {
        const auto count =
            retryOnInterrupt([&] { return ::read(file.get(), chunk.data(), std::min(left, chunk.size())); });
        if (count < 0) return {StoreStatus::Unavailable};
        if (count == 0) break;
        content.append(chunk.data(), static_cast<size_t>(count));
        left -= static_cast<size_t>(count);
    }
    return {StoreStatus::Ok, std::move(content)};
}

bool writeAndFlush(FileDescriptor file, std::string_view content) {
    while (!content.empty()) {
        const auto count = retryOnInterrupt([&] { return ::write(file.get(), content.data(), content.size()); });
        if (count < 0) return false;
        content.remove_prefix(static_cast<size_t>(count));
    }
    return ::fsync(file.get()) == 0 && file.close();
}

/// What `mkostemp` makes unique, behind the prefix of the name.
constexpr std::string_view kTemporarySuffix = "XXXXXX";

/// Where the store's files are written before they take their names: a folder of its own, so that
/// finding what a killed write left takes no look at the files beside it.
NativePath pendingFolder() {
    return storeFolder().child(".pending");
}

/// The start of the temporary names for `path`, which tells apart the files of each folder.
std::string temporaryPrefix(const NativePath& path) {
    return path.parent().name() + '.' + path.name() + '.';
}

/// Removes what `writeFile` left for `path` when it was killed: a file whose name has the temporary
/// suffix, and whose writer no longer holds its lock.
void removeLeftovers(const NativePath& path) {
    const std::string prefix = temporaryPrefix(path);
    auto folder = DirectoryReader::open(pendingFolder());
    if (!folder) return;
    while (const auto entry = folder->next()) {
        if (entry->name.size() != prefix.size() + kTemporarySuffix.size() || !entry->name.starts_with(prefix)) {
            continue;
        }
        const NativePath leftover = pendingFolder().child(entry->name);
        const FileDescriptor file(::open(leftover.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat opened = {};
        struct stat named = {};
        if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(file.get(), &opened) == 0 &&
            ::lstat(leftover.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            ::unlink(leftover.c_str());
        }
    }
}

/// A new temporary file for `path`, and a second descriptor that holds its lock until it goes.
/// Nothing in `held` on failure.
FileDescriptor createTemporary(const NativePath& path, std::string& name, FileDescriptor& held) {
    // A cleaner may take a file that is not locked yet; the next name is then tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        name = pendingFolder().child(temporaryPrefix(path) + std::string(kTemporarySuffix)).str();
        FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
        if (!file) return {};
        held = FileDescriptor(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status = {};
        if (held && ::flock(held.get(), LOCK_EX) == 0 && ::fstat(held.get(), &status) == 0 && status.st_nlink > 0) {
            return file;
        }
        held = {};
    }
    return {};
}

/// Gives `path` its content in one step, through `publish`: `rename` replaces a file, `link` does not.
bool writeFile(const NativePath& path, std::string_view content,
               int (*publish)(const char*, const char*) = std::rename) {
    if (!createPrivateFolder(path.parent()) || !createPrivateFolder(pendingFolder())) return false;
    removeLeftovers(path);
    std::string temporary;
    FileDescriptor held;
    FileDescriptor file = createTemporary(path, temporary, held);
    if (!held) return false;

    const bool isWritten = writeAndFlush(std::move(file), content) && publish(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    return isWritten &&
           writeAndFlush(FileDescriptor(::open(path.parent().c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY)), {});
}

StoreStatus readUserKey(CryptoPP::SecByteBlock& key, bool createIfMissing) {
    const NativePath path = storeFolder().child("user.key");
    StoredValue stored = readFile(path);
    if (stored.status == StoreStatus::Missing && createIfMissing) {
        // Of several that try at once the first wins, and all read its key.
        writeFile(path, textOf(randomBytes(kUserKeySize)), ::link);
        stored = readFile(path);
    }
    if (stored.status != StoreStatus::Ok) return stored.status;

    key.Assign(bytesOf(stored.value), stored.value.size());
    CryptoPP::SecureWipeBuffer(writableBytesOf(stored.value), stored.value.size());
    // Keys are published whole, so one of another length never becomes readable.
    return key.size() == kUserKeySize ? StoreStatus::Ok : StoreStatus::Damaged;
}

std::optional<std::string> sealForUser(std::string_view data, std::string_view context) {
    try {
        CryptoPP::SecByteBlock key;
        if (readUserKey(key, true) != StoreStatus::Ok) return std::nullopt;
        return seal(key, data, context);
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

StoredValue unsealForUser(std::string_view sealed, std::string_view context) {
    CryptoPP::SecByteBlock key;
    const StoreStatus status = readUserKey(key, false);
    if (status == StoreStatus::Unavailable) return {status};
    const auto data = status == StoreStatus::Ok ? unseal(key, sealed, context) : std::nullopt;
    return data ? StoredValue{StoreStatus::Ok, std::string(textOf(*data))} : StoredValue{StoreStatus::Damaged};
}

StoredValue readRegistry(const std::string& key, const std::string& name, std::string_view type) {
    StoredValue stored = readFile(registryFile(key, name));
    if (stored.status != StoreStatus::Ok) return stored;
    if (!stored.value.starts_with(type)) return {StoreStatus::Damaged};
    if (stored.value.ends_with('\n')) stored.value.pop_back();
    return {StoreStatus::Ok, stored.value.substr(type.size())};
}

/// "1" or "00000001", followed by blanks or line breaks at most.
StoredValue numberOfDword(StoredValue stored) {
    constexpr size_t kMostDigits = 8;
    if (stored.status != StoreStatus::Ok) return stored;
    const std::string_view text = stored.value;
    const std::string_view digits = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    const bool isDword = !digits.empty() && digits.size() <= kMostDigits && error == std::errc() &&
                         end == digits.data() + digits.size() && std::isxdigit(static_cast<unsigned char>(digits[0]));
    return isDword ? StoredValue{StoreStatus::Ok, std::to_string(number)} : StoredValue{StoreStatus::Damaged};
}

}  // namespace

bool replaceUnusableUserKey() {
    const NativePath path = storeFolder().child("user.key");
    FileDescriptor file = openWithoutWaiting(path, O_RDONLY);
    struct stat found = {};
    if (!file || ::fstat(file.get(), &found) != 0 || !S_ISREG(found.st_mode) ||
        found.st_size == static_cast<off_t>(kUserKeySize)) {
        return false;
    }

    // Whoever holds the damaged file's lock first replaces it; the others then find another file.
    FileLock lock(std::move(file));
    struct stat current = {};
    return lock.lock() && ::stat(path.c_str(), &current) == 0 && current.st_dev == found.st_dev &&
           current.st_ino == found.st_ino && writeFile(path, textOf(randomBytes(kUserKeySize)));
}

std::unique_ptr<FileLock> lockUserStore() {
    const NativePath folder = storeFolder();
    if (!createPrivateFolder(folder)) return nullptr;
    FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (!file) return nullptr;
    auto lock = std::make_unique<FileLock>(std::move(file));
    return lock->lock() ? std::move(lock) : nullptr;
}

// A credential is sealed together with its name, so that one file cannot stand in for another.
StoredValue readCredential(const std::string& target) {
    const StoredValue stored = readFile(credentialFile(target));
    return stored.status == StoreStatus::Ok ? unsealForUser(stored.value, target) : stored;
}

bool writeCredential(const std::string& target, std::string_view secret) {
    const auto sealed = sealForUser(secret, target);
    return sealed && writeFile(credentialFile(target), *sealed);
}

StoreStatus deleteCredential(const std::string& target) {
    const NativePath path = credentialFile(target);
    removeLeftovers(path);
    return ::unlink(path.c_str()) == 0 ? StoreStatus::Ok : statusOfFailure();
}

StoredValue readRegistryNumber(const std::string& key, const std::string& name) {
    return numberOfDword(readRegistry(key, name, kNumberType));
}

StoredValue readRegistryText(const std::string& key, const std::string& name) {
    return readRegistry(key, name, kTextType);
}

bool writeRegistryText(const std::string& key, const std::string& name, const std::string& text) {
    return writeFile(registryFile(key, name), std::string(kTextType) + text + '\n');
}

std::optional<std::string> protectData(std::string_view data) {
    const auto sealed = sealForUser(data, {});
    if (!sealed) return std::nullopt;
    return filtered<CryptoPP::Base64Encoder>(*sealed, /*insertLineBreaks=*/false);
}

StoredValue unprotectData(const std::string& text) {
    return unsealForUser(filtered<CryptoPP::Base64Decoder>(text), {});
}

}  // namespace platform
