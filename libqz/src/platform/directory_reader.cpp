#include "platform/directory_reader.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

/// Pipes and sockets count as devices: like those, they have no content to copy.
DirectoryEntry::Type typeOf(mode_t mode) {
    if (S_ISDIR(mode)) return DirectoryEntry::Type::Directory;
    return S_ISREG(mode) ? DirectoryEntry::Type::File : DirectoryEntry::Type::Device;
}

mode_t modeOf(DIR* folder, const char* name, int flags) {
    struct stat status = {};
    return ::fstatat(::dirfd(folder), name, &status, flags) == 0 ? status.st_mode : S_IFREG;
}

}  // namespace

std::optional<DirectoryReader> DirectoryReader::open(const NativePath& path) {
    DIR* stream = ::opendir(path.c_str());
    if (!stream) return std::nullopt;
    return DirectoryReader(stream);
}

std::optional<DirectoryReader> DirectoryReader::openIn(int folder) {
    // A description of its own, so that the reading starts at the beginning and the caller's
    // descriptor outlives the stream.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return std::nullopt;
    DIR* stream = ::fdopendir(own);
    if (!stream) {
        const int reason = errno;
        ::close(own);
        errno = reason;
        return std::nullopt;
    }
    return DirectoryReader(stream);
}

std::optional<DirectoryEntry> DirectoryReader::next() {
    auto* folder = static_cast<DIR*>(stream_.get());
    if (!folder) return std::nullopt;

    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) {
        hasFailed_ = errno != 0;
        stream_.reset();
        return std::nullopt;
    }

    const mode_t mode =
        entry->d_type == DT_UNKNOWN ? modeOf(folder, entry->d_name, AT_SYMLINK_NOFOLLOW) : DTTOIF(entry->d_type);
    const bool isLink = S_ISLNK(mode);
    return DirectoryEntry{entry->d_name, typeOf(isLink ? modeOf(folder, entry->d_name, 0) : mode), isLink};
}

void DirectoryReader::Closer::operator()(void* stream) const {
    ::closedir(static_cast<DIR*>(stream));
}

}  // namespace platform
