#pragma once

#include <memory>

#include "platform/file_descriptor.h"
#include "platform/native_path.h"

namespace platform {

/// An exclusive lock on a file, against other processes and other threads of this one.
/// Destroying the object releases it.
class FileLock {
public:
    /// Opens the file, creating it if need be, without locking it. Null when that fails, and without
    /// `followsLink` for a symbolic link.
    static std::unique_ptr<FileLock> open(const NativePath& path, bool followsLink = true);

    explicit FileLock(FileDescriptor file) : file_(std::move(file)) {}

    /// Waits until every other holder has let go.
    bool lock();
    bool unlock();

private:
    FileDescriptor file_;
};

}  // namespace platform
