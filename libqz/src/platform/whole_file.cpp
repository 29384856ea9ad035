#include "platform/whole_file.h"

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_descriptor.h"

namespace platform {

SystemError writeWholeFile(const NativePath& path, std::string_view bytes) {
    // The file is named through its descriptor's entry under /proc.
    static const bool hasEntries = ::access("/proc/self/fd", X_OK) == 0;
    if (!hasEntries) return SystemError::NotSupported;
    FileDescriptor file(
        retryOnInterrupt([&] { return ::open(path.parent().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); }));
    if (!file) return lastSystemError();
    while (!bytes.empty()) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(file.get(), bytes.data(), bytes.size()); });
        if (written <= 0) return written == 0 ? SystemError::DiskFull : lastSystemError();
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    const std::string entry = "/proc/self/fd/" + std::to_string(file.get());
    if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return lastSystemError();
    if (file.close()) return SystemError::None;
    const SystemError error = lastSystemError();
    ::unlink(path.c_str());
    return error;
}

}  // namespace platform
