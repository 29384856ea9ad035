#include "platform/file_system.h"

#include <climits>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"

namespace platform {
namespace {

/// A separator at the end would make the system follow a link there.
std::string withoutTrailingSeparators(const NativePath& path) {
    const size_t last = path.str().find_last_not_of('/');
    return last == std::string::npos ? path.str() : path.str().substr(0, last + 1);
}

}  // namespace

std::optional<FileStatus> fileStatus(const NativePath& path) {
    struct statx status = {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return std::nullopt;

    const statx_timestamp& creation = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_mtime;
    return FileStatus{S_ISDIR(status.stx_mode), status.stx_size, creation.tv_sec, status.stx_mtime.tv_sec,
                      status.stx_atime.tv_sec};
}

bool isFile(const NativePath& path) {
    const auto status = fileStatus(path);
    return status && !status->isDirectory;
}

bool isDirectory(const NativePath& path) {
    const auto status = fileStatus(path);
    return status && status->isDirectory;
}

bool isRegularFile(const NativePath& path) {
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool holdsRegularFile(const NativePath& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool holdsSpecialFile(const NativePath& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool isTooLong(const NativePath& path) {
    return path.str().size() >= PATH_MAX;
}

bool isNameTooLong(std::string_view name) {
    return name.size() > NAME_MAX;
}

bool isLink(const NativePath& path) {
    struct stat status = {};
    return ::lstat(withoutTrailingSeparators(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

NativePath linkTarget(const NativePath& path) {
    // As many as the system follows before it reports a loop.
    constexpr int kMostLinks = 40;
    std::string current = withoutTrailingSeparators(path);
    for (int followed = 0; followed < kMostLinks; ++followed) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) break;
        const std::filesystem::path folder = NativePath::fromSystem(current).parent().str();
        current = target.is_absolute() ? target.string() : (folder / target).string();
    }
    return NativePath::fromSystem(current);
}

bool isSameFile(const NativePath& first, const NativePath& second) {
    std::error_code ignored;
    return std::filesystem::equivalent(first.str(), second.str(), ignored);
}

std::optional<FileIdentity> fileIdentity(const NativePath& path) {
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

bool isWithin(const NativePath& path, const NativePath& folder) {
    std::error_code ignored;
    auto ancestor = std::filesystem::weakly_canonical(std::filesystem::absolute(path.str(), ignored), ignored);
    while (!std::filesystem::equivalent(ancestor, folder.str(), ignored)) {
        if (!ancestor.has_relative_path()) return false;
        ancestor = ancestor.parent_path();
    }
    return true;
}

SystemError createDirectory(const NativePath& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return SystemError::None;
    const SystemError error = errno == ENOENT ? SystemError::PathNotFound : lastSystemError();
    return isDirectory(path) ? SystemError::None : error;
}

SystemError removeFile(const NativePath& path) {
    return ::unlink(path.c_str()) == 0 ? SystemError::None : lastSystemError();
}

bool readRegularFile(const NativePath& path, uint64_t limit, std::string& bytes) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto size = static_cast<uint64_t>(status.st_size);
    if (size > limit) return false;
    const size_t start = bytes.size();
    bytes.resize(start + size);
    for (size_t done = 0; done < size;) {
        const ssize_t count =
            retryOnInterrupt([&] { return ::read(file.get(), bytes.data() + start + done, size - done); });
        if (count <= 0) {
            bytes.resize(start);
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

SystemError removeFilesIn(const NativePath& folder, const std::function<bool(std::string_view)>& isRemovable) {
    const FileDescriptor held(
        ::open(withoutTrailingSeparators(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held) return errno == ELOOP || errno == ENOTDIR ? SystemError::AccessDenied : lastSystemError();
    // The listing reads through a descriptor of its own, so that `held` outlives it.
    DIR* listing = ::fdopendir(::fcntl(held.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing) return lastSystemError();
    SystemError result = SystemError::None;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        // The name is asked about first: most entries stay, and need no status call.
        struct stat status = {};
        const bool isRemovableFile = isRemovable(entry->d_name) &&
                                     ::fstatat(held.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                     S_ISREG(status.st_mode);
        if (isRemovableFile && ::unlinkat(held.get(), entry->d_name, 0) != 0 && errno != ENOENT) {
            result = lastSystemError();
        }
        errno = 0;
    }
    if (errno != 0 && !failed(result)) result = lastSystemError();
    ::closedir(listing);
    return result;
}

SystemError removeDirectory(const NativePath& path) {
    if (isLink(path) && isDirectory(path)) return removeFile(NativePath::fromSystem(withoutTrailingSeparators(path)));
    return ::rmdir(path.c_str()) == 0 ? SystemError::None : lastSystemError();
}

}  // namespace platform
