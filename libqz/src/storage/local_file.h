#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file.h"

/// A descriptor for Arrow to own. A FIFO fails instead of waiting for its other end; so does anything
/// else that cannot seek, which Arrow would refuse without closing it.
inline int openLocalFile(const platform::NativePath& path, int flags) {
    platform::FileDescriptor file = platform::openWithoutWaiting(path, flags);
    if (file && ::lseek(file.get(), 0, SEEK_CUR) < 0) file = platform::FileDescriptor();
    if (!file) {
        throw std::system_error(errno, std::generic_category(), "Failed to open local file '" + path.str() + "'");
    }
    return file.release();
}
