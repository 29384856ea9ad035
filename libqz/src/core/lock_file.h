#pragma once

#include <string>

#include <qz/core/libqz_tools_file.h>

/// Opens a file that serves only as a lock, as `qzOpenFileExclusive` does, creating it if need be.
/// It never empties the file, and refuses a symbolic link at `path`, which would make it open, and
/// lock, whatever the link names. Waits without limit for the lock.
STExclusiveFile openLockFile(const std::string& path);
