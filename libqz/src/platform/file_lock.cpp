#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace platform {

std::unique_ptr<FileLock> FileLock::open(const NativePath& path, bool followsLink) {
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (followsLink ? 0 : O_NOFOLLOW), 0666));
    return file ? std::make_unique<FileLock>(std::move(file)) : nullptr;
}

// flock belongs to the open file and not to the process, which is what excludes other threads.
bool FileLock::lock() {
    return retryOnInterrupt([&] { return ::flock(file_.get(), LOCK_EX); }) == 0;
}

bool FileLock::unlock() {
    return ::flock(file_.get(), LOCK_UN) == 0;
}

}  // namespace platform
