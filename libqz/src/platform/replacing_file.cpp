#include "platform/replacing_file.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/uuid.h"

namespace platform {
namespace {

constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kNewFile = 0666;

/// What a destination path puts in place: the file behind a link, or the path itself.
struct Placement {
    NativePath path;
    std::optional<struct stat> existing;  ///< What stands there now, if anything does.
};

Placement placementOf(const NativePath& destination) {
    struct stat status = {};
    if (::lstat(destination.c_str(), &status) != 0) return {destination, std::nullopt};
    if (!S_ISLNK(status.st_mode)) return {destination, status};
    // The link stays, and the file behind it is the one replaced.
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(destination.c_str(), nullptr), &std::free);
    if (!target || ::stat(target.get(), &status) != 0) return {destination, std::nullopt};
    return {NativePath::fromSystem(target.get()), status};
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

}  // namespace

ReplacingFile::ReplacingFile(const NativePath& destination) : target_(destination), path_(destination) {
    const Placement placement = placementOf(destination);
    target_ = placement.path;
    path_ = placement.path;
    isInPlace_ = placement.existing && !S_ISREG(placement.existing->st_mode);
    if (!isInPlace_) {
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
    int descriptor = isInPlace_ ? -1 : ::open(target_.parent().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor >= 0) {
        unnamed_ = FileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
        if (!unnamed_) {
            const ErrnoKeeper keeper;
            ::close(descriptor);
            failure_ = Failure::Open;
            return;
        }
    } else {
        // A file system without files that have no name, or a device.
        descriptor = ::open(path_.c_str(), flags | O_CLOEXEC, mode);
    }
    if (descriptor < 0) {
        failure_ = Failure::Open;
        return;
    }
    ownsTemporary_ = !isInPlace_ && !unnamed_;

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
            unnamed_ = FileDescriptor();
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
        unnamed_ = FileDescriptor();
        failure_ = Failure::Open;
    }
}

ReplacingFile::~ReplacingFile() {
    if (!ownsTemporary_) return;
    stream_.reset();
    removeFile(path_);
}

bool ReplacingFile::write(std::span<const unsigned char> bytes) {
    if (!stream_) {
        errno = EBADF;
        return false;
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) == bytes.size();
}

bool ReplacingFile::close() {
    if (!stream_) return true;
    return std::fclose(stream_.release()) == 0;
}

SystemError ReplacingFile::commit() {
    if (stream_ && !close()) return lastSystemError();
    if (isInPlace_) return SystemError::None;
    if (unnamed_) {
        // The name comes only now; the moment until the move is the one in which a kill leaves it.
        // Straight from the descriptor only with a privilege; otherwise through its entry in /proc.
        const std::string entry = "/proc/self/fd/" + std::to_string(unnamed_.get());
        if (::linkat(unnamed_.get(), "", AT_FDCWD, path_.c_str(), AT_EMPTY_PATH) != 0 &&
            ::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return lastSystemError();
        }
        unnamed_ = FileDescriptor();
        ownsTemporary_ = true;
    }
    const SystemError error = moveFile(path_, target_);
    if (!failed(error)) ownsTemporary_ = false;
    return error;
}

}  // namespace platform
