#include "platform/file.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/broken_pipe_guard.h"

namespace platform {
namespace {

int flagsOf(File::Mode mode) {
    if (mode == File::Mode::Read) return O_RDONLY;
    return O_WRONLY | O_CREAT | (mode == File::Mode::Append ? O_APPEND : O_TRUNC);
}

}  // namespace

FileDescriptor openWithoutWaiting(const NativePath& path, int flags, OpenedKind* kind) {
    return openWithoutWaiting(AT_FDCWD, path.c_str(), flags, 0666, kind);
}

FileDescriptor openWithoutWaiting(int folder, const char* name, int flags, int permissions, OpenedKind* kind) {
    FileDescriptor file(retryOnInterrupt(
        [&] { return ::openat(folder, name, flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(permissions)); }));
    if (!file) return file;
    // The flag changes nothing for a regular file or a folder, so their one status call replaces the
    // two that clearing it takes.
    struct stat status = {};
    const bool isKnown = ::fstat(file.get(), &status) == 0;
    if (kind) *kind = {isKnown && S_ISREG(status.st_mode), isKnown && S_ISDIR(status.st_mode), status.st_size};
    if (!isKnown || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    }
    return file;
}

FileDescriptor openSeekable(const NativePath& path, File::Mode mode) {
    FileDescriptor file = openWithoutWaiting(path, flagsOf(mode));
    if (file && ::lseek(file.get(), 0, SEEK_CUR) < 0) {
        errno = ESPIPE;
        return {};
    }
    return file;
}

bool resizeFile(const NativePath& path, int64_t size) {
    const FileDescriptor file = openWithoutWaiting(path, O_WRONLY);
    return file && retryOnInterrupt([&] { return ::ftruncate(file.get(), size); }) == 0;
}

File File::open(const NativePath& path, Mode mode) {
    OpenedKind kind;
    FileDescriptor file = openWithoutWaiting(path, flagsOf(mode), &kind);

    // The system refuses a folder only for writing.
    if (file && mode == Mode::Read && kind.isDirectory) {
        errno = EISDIR;
        return {};
    }
    File opened(std::move(file));
    opened.mayBreakPipe_ = !kind.isRegular;
    return opened;
}

File File::ofRegular(FileDescriptor descriptor) {
    File file(std::move(descriptor));
    file.mayBreakPipe_ = false;
    return file;
}

std::optional<size_t> File::read(std::span<char> buffer) {
    const ssize_t count = retryOnInterrupt([&] { return ::read(descriptor_.get(), buffer.data(), buffer.size()); });
    if (count < 0) return std::nullopt;
    return static_cast<size_t>(count);
}

bool File::write(std::string_view bytes) {
    if (bytes.empty()) return true;
    // A pipe whose reader has gone fails the write instead of ending the host. A regular file raises
    // no such signal, and is spared the three calls of the guard.
    std::optional<BrokenPipeGuard> guard;
    if (mayBreakPipe_) guard.emplace();
    while (!bytes.empty()) {
        const ssize_t count = retryOnInterrupt([&] { return ::write(descriptor_.get(), bytes.data(), bytes.size()); });
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

int64_t File::seek(int64_t offset, std::ios::seekdir origin) {
    if (origin == std::ios::beg) return ::lseek(descriptor_.get(), offset, SEEK_SET);
    return ::lseek(descriptor_.get(), offset, origin == std::ios::cur ? SEEK_CUR : SEEK_END);
}

int64_t File::size() const {
    struct stat status = {};
    return ::fstat(descriptor_.get(), &status) == 0 ? status.st_size : -1;
}

bool File::isRegular() const {
    struct stat status = {};
    return ::fstat(descriptor_.get(), &status) == 0 && S_ISREG(status.st_mode);
}

int64_t File::nextData(int64_t offset) const {
    const int64_t data = ::lseek(descriptor_.get(), offset, SEEK_DATA);
    if (data >= 0) return data;
    if (errno == ENXIO) return size();
    return errno == EINVAL ? offset : -1;
}

int64_t File::nextHole(int64_t offset) const {
    const int64_t hole = ::lseek(descriptor_.get(), offset, SEEK_HOLE);
    return hole >= 0 || errno != EINVAL ? hole : size();
}

bool File::resize(int64_t size) {
    return retryOnInterrupt([&] { return ::ftruncate(descriptor_.get(), size); }) == 0;
}

bool File::flushToDisk() {
    return retryOnInterrupt([&] { return ::fsync(descriptor_.get()); }) == 0;
}

}  // namespace platform
