#include "platform/replacing_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/broken_pipe_guard.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "platform/uuid.h"

namespace platform {
namespace {

constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kNewFile = 0666;

/// How many links a path may pass through, as the system counts them.
constexpr int kMostLinksFollowed = 40;

/// What a destination path puts in place: the file behind a link, or the path itself.
struct Placement {
    NativePath path;
    std::optional<struct stat> existing;  ///< What stands there now, if anything does.
    bool isLoop = false;                  ///< Links that never end at a file.
};

Placement placementOf(const NativePath& destination) {
    struct stat status = {};
    NativePath path = destination;
    // The links stay, and the file at their end is the one replaced, or made where none is yet.
    for (int followed = 0; ::lstat(path.c_str(), &status) == 0; ++followed) {
        if (!S_ISLNK(status.st_mode)) return {path, status};
        if (followed == kMostLinksFollowed) return {destination, std::nullopt, true};
        if (const std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr), &std::free);
            target && ::stat(target.get(), &status) == 0) {
            return {NativePath::fromSystem(target.get()), status};
        }
        std::string next(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
        if (length < 0 || static_cast<size_t>(length) == next.size()) return {destination, std::nullopt, true};
        next.resize(static_cast<size_t>(length));
        path = next.starts_with('/') ? NativePath::fromSystem(next) : path.parent().child(next);
    }
    return {path, std::nullopt};
}

/// Puts `errno` back as the failure left it, whatever the clean-up after it does.
class ErrnoKeeper {
public:
    ErrnoKeeper() = default;
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;
    ~ErrnoKeeper() { errno = saved_; }

private:
    int saved_ = errno;
};

/// Whether an open file can be reached again through its entry under /proc. Asked once.
bool hasDescriptorEntries() {
    static const bool has = ::access("/proc/self/fd", X_OK) == 0;
    return has;
}

/// A new file in `folder` that has no name, or -1 where the system cannot make one.
int openUnnamed(const NativePath& folder, mode_t mode) {
    // Naming it later goes through the descriptor's entry under /proc.
    if (!hasDescriptorEntries()) return -1;
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool writeAll(int descriptor, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(descriptor, bytes.data(), bytes.size()); });
        if (written < 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

/// Whether what was written through `descriptor` has reached the disk.
bool isOnDisk(int descriptor) {
    return retryOnInterrupt([&] { return ::fdatasync(descriptor); }) == 0;
}

std::string entryOf(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

/// Removes what stands at `path`, unless it is a folder; a link goes itself.
bool clear(const NativePath& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool giveName(int descriptor, const NativePath& path) {
    return ::linkat(AT_FDCWD, entryOf(descriptor).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

ReplacingFile::ReplacingFile(const NativePath& destination) : ReplacingFile(destination, std::string()) {}

ReplacingFile::ReplacingFile(const NativePath& destination, const std::string& suffix)
    : target_(destination), path_(destination), suffix_(suffix) {
    const Placement placement = placementOf(destination);
    if (placement.isLoop) {
        errno = ELOOP;
        failure_ = Failure::Open;
        return;
    }
    target_ = placement.path;
    path_ = placement.path;
    isInPlace_ = placement.existing && !S_ISREG(placement.existing->st_mode);
    if (!isInPlace_ && !suffix_.empty()) {
        path_ = NativePath::fromSystem(target_.str() + suffix_);
    } else if (!isInPlace_) {
        const std::string unique = createUuid();
        if (unique.empty()) {
            failure_ = Failure::NoTemporaryName;
            return;
        }
        path_ = target_.parent().child('.' + unique + ".tmp");
    }

    // A file that this process may not write is not replaced either.
    if (placement.existing && !isInPlace_ && ::access(target_.c_str(), W_OK) != 0) {
        failure_ = Failure::NotWritable;
        return;
    }
    // A pipe with no reader fails here, where opening it to write would wait without limit.
    const int flags = isInPlace_ ? O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK : O_WRONLY | O_CREAT | O_EXCL;
    const mode_t mode = placement.existing ? kOwnerOnly : kNewFile;
    // A file without a name until it is whole, so that a process killed meanwhile leaves nothing behind.
    int descriptor = isInPlace_ ? -1 : openUnnamed(target_.parent(), mode);
    isUnnamed_ = descriptor >= 0;
    if (!isUnnamed_ && !isInPlace_ && !suffix_.empty() && !clear(path_)) {
        failure_ = Failure::Open;
        return;
    }
    if (!isUnnamed_) descriptor = ::open(path_.c_str(), flags | O_CLOEXEC, mode);
    if (descriptor < 0) {
        failure_ = Failure::Open;
        return;
    }
    ownsTemporary_ = !isInPlace_ && !isUnnamed_;

    if (isInPlace_) {
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    } else if (placement.existing) {
        // Its owner and group if the system lets this process give them; its permissions in any case.
        [[maybe_unused]] const int ignored =
            ::fchown(descriptor, placement.existing->st_uid, placement.existing->st_gid);
        if (::fchmod(descriptor, placement.existing->st_mode & kPermissionBits) != 0) {
            const ErrnoKeeper keeper;
            ::close(descriptor);
            if (ownsTemporary_) removeFile(path_);
            ownsTemporary_ = false;
            failure_ = Failure::SetPermissions;
            return;
        }
    }

    stream_.reset(::fdopen(descriptor, "wb"));
    if (!stream_) {
        const ErrnoKeeper keeper;
        ::close(descriptor);
        if (ownsTemporary_) removeFile(path_);
        ownsTemporary_ = false;
        failure_ = Failure::Open;
    }
}

ReplacingFile::~ReplacingFile() {
    {
        // Closing writes out what is still buffered, perhaps to a pipe whose reader has gone.
        const auto guard = pipeGuard();
        stream_.reset();
    }
    if (ownsTemporary_) removeFile(path_);
}

std::unique_ptr<BrokenPipeGuard> ReplacingFile::pipeGuard() const {
    // Only a file written in place can be a pipe, whose reader may have gone.
    return isInPlace_ ? std::make_unique<BrokenPipeGuard>() : nullptr;
}

NativePath ReplacingFile::reopenPath() const {
    if (isUnnamed_ && stream_) return NativePath::fromSystem(entryOf(::fileno(stream_.get())));
    return path_;
}

bool ReplacingFile::write(std::span<const unsigned char> bytes) {
    if (!stream_) {
        errno = EBADF;
        return false;
    }
    const auto guard = pipeGuard();
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) == bytes.size();
}

bool ReplacingFile::close() {
    if (!stream_) return true;
    const auto guard = pipeGuard();
    // The bytes of a replacement reach the disk before it takes the destination's name: otherwise a
    // power cut after `commit` could leave an empty file where the former one stood.
    if (!isInPlace_ && (std::fflush(stream_.get()) != 0 || !isOnDisk(::fileno(stream_.get())))) {
        const ErrnoKeeper keeper;
        std::fclose(stream_.release());
        return false;
    }
    if (isUnnamed_) {
        // The whole file gets its temporary name now, and the destination's name at `commit`.
        const bool isNamed = (suffix_.empty() || clear(path_)) && giveName(::fileno(stream_.get()), path_);
        const ErrnoKeeper keeper;
        ownsTemporary_ = isNamed;
        isUnnamed_ = false;
        if (!isNamed) {
            std::fclose(stream_.release());
            return false;
        }
    }
    return std::fclose(stream_.release()) == 0;
}

SystemError ReplacingFile::commit() {
    if (stream_ && !close()) return lastSystemError();
    if (isInPlace_) return SystemError::None;
    const SystemError error = moveFile(path_, target_);
    if (!failed(error)) ownsTemporary_ = false;
    return error;
}

NewFile::NewFile(const NativePath& path) : path_(path) {
    // O_EXCL opens nothing that stands at the name, so a FIFO put there meanwhile fails it, not waits.
    // The name is nearly always free, so it is cleared only when something holds it.
    const auto create = [&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFile);
    };
    int descriptor = create();
    if (descriptor < 0 && errno == EEXIST && clear(path)) descriptor = create();
    descriptor_ = FileDescriptor(descriptor);
}

NativePath NewFile::reopenPath() const {
    if (!descriptor_ || !hasDescriptorEntries()) return path_;
    return NativePath::fromSystem(entryOf(descriptor_.get()));
}

bool NewFile::write(std::span<const char> bytes) {
    if (!descriptor_) {
        errno = EBADF;
        return false;
    }
    return writeAll(descriptor_.get(), bytes);
}

bool NewFile::flushToDisk() {
    if (!descriptor_) {
        errno = EBADF;
        return false;
    }
    return retryOnInterrupt([&] { return ::fsync(descriptor_.get()); }) == 0;
}

bool NewFile::close() {
    // A failed close may still have closed the descriptor, which is not tried again.
    return !descriptor_ || ::close(descriptor_.release()) == 0;
}

SystemError writeWhole(const NativePath& path, std::span<const char> bytes) {
    const FileDescriptor file(openUnnamed(path.parent(), kNewFile));
    if (!file) {
        // EISDIR and EOPNOTSUPP: a kernel or a file system without unnamed files.
        return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL || !hasDescriptorEntries()
                   ? SystemError::NotSupported
                   : lastSystemError();
    }
    if (!writeAll(file.get(), bytes)) return lastSystemError();
    // The name is given only where none stands: a link planted there is never followed.
    if (!giveName(file.get(), path)) return errno == EEXIST ? SystemError::FileExists : lastSystemError();
    return SystemError::None;
}

}  // namespace platform
