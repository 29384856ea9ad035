#include "platform/stdio_files.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/file_system.h"

namespace platform {

std::FILE* openStdioFile(const NativePath& path, const std::string& mode) {
    // The C library refuses a folder only for writing.
    if (isDirectory(path)) {
        errno = EISDIR;
        return nullptr;
    }
    // What follows a comma names an encoding, and the bytes are never converted.
    const std::string flags = mode.substr(0, mode.find(','));
    const bool isUpdate = flags.find('+') != std::string::npos;
    int access = isUpdate ? O_RDWR : O_WRONLY;
    if (flags.starts_with('r')) {
        access = isUpdate ? O_RDWR : O_RDONLY;
    } else if (flags.starts_with('w')) {
        access |= O_CREAT | O_TRUNC;
    } else if (flags.starts_with('a')) {
        access |= O_CREAT | O_APPEND;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    if (flags.find('x') != std::string::npos) access |= O_EXCL;

    // A FIFO without a writer opens at its end, and one without a reader fails, as neither may wait.
    FileDescriptor file = openWithoutWaiting(path, access);
    if (!file) return nullptr;
    std::FILE* stream =
        ::fdopen(file.get(), isUpdate ? (flags.substr(0, 1) + '+').c_str() : flags.substr(0, 1).c_str());
    if (stream) static_cast<void>(file.release());
    return stream;
}

bool truncatesFile(const std::string& mode) {
    const std::string flags = mode.substr(0, mode.find(','));
    return flags.starts_with('w') && flags.find('x') == std::string::npos;
}

std::FILE* openStdioFileForLaterTruncation(const NativePath& path, const std::string& mode, bool followsLink) {
    if (isDirectory(path)) {
        errno = EISDIR;
        return nullptr;
    }
    const std::string flags = mode.substr(0, mode.find(','));
    const int access = flags.find('+') == std::string::npos ? O_WRONLY : O_RDWR;
    // Nor does this wait on a FIFO without a reader.
    const int descriptor = openWithoutWaiting(path, access | O_CREAT | (followsLink ? 0 : O_NOFOLLOW)).release();
    if (descriptor < 0) return nullptr;
    // The mode of an existing descriptor never truncates.
    std::FILE* stream = ::fdopen(descriptor, flags.c_str());
    if (!stream) ::close(descriptor);
    return stream;
}

bool emptyStdioFile(std::FILE* stream) {
    return std::fflush(stream) == 0 && ::ftruncate(::fileno(stream), 0) == 0 && std::fseek(stream, 0, SEEK_SET) == 0;
}

void silenceStandardStreams() {
    // A stream that cannot be reopened is left closed, which is just as silent.
    const auto reopen = [](std::FILE* stream, const char* mode) { return std::freopen("/dev/null", mode, stream); };
    reopen(stdout, "w");
    reopen(stderr, "w");
    reopen(stdin, "r");
}

int setStreamMode(std::FILE*, int) {
    // The result is the previous mode, and every stream is binary here.
    constexpr int kBinaryMode = 0x8000;
    return kBinaryMode;
}

int descriptorOfStream(std::FILE* stream) {
    return ::fileno(stream);
}

int openDescriptor(const char* path, int flags, int permissions) {
    return ::open(NativePath(path).c_str(), flags, permissions);
}

std::ptrdiff_t readDescriptor(int descriptor, void* buffer, size_t size) {
    return ::read(descriptor, buffer, size);
}

std::ptrdiff_t writeDescriptor(int descriptor, const void* data, size_t size) {
    return ::write(descriptor, data, size);
}

long seekDescriptor(int descriptor, long offset, int origin) {
    return ::lseek(descriptor, offset, origin);
}

int closeDescriptor(int descriptor) {
    return ::close(descriptor);
}

}  // namespace platform
