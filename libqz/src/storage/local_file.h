#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file.h"

/// A descriptor for Arrow to own. A FIFO fails instead of waiting for its other end; so does anything
/// else that cannot seek, which Arrow would refuse without closing it.
inline int openLocalFile(const platform::NativePath& path, platform::File::Mode mode) {
    platform::FileDescriptor file = platform::openSeekable(path, mode);
    if (!file) {
        throw std::system_error(errno, std::generic_category(), "Failed to open local file '" + path.str() + "'");
    }
    return file.release();
}
