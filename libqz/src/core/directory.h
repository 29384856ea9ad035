#pragma once

#include <cstddef>
#include <cstdint>

#include "core/own.h"

/// Reads folders by a host's path, in the shape of the C library's functions of the same names.
///
/// An entry's name may hold a backslash, which a host's path would take for a separator: reach an
/// entry with `platform::NativePath::child`, never by joining texts.
namespace directory {

inline constexpr int kDevice = 0x2000;
inline constexpr int kDirectory = 0x4000;
inline constexpr int kFile = 0x8000;

struct dirent {
    int32_t d_ino = 0;
    uint16_t d_reclen = sizeof(dirent);
    size_t d_namlen = 0;
    int d_type = kFile;  ///< For a symbolic link, its target's.
    char d_name[260] = {};
};

/// An open folder, for one thread at a time.
struct DIR;

/// Null, with `errno` set to `ENOENT`, for anything but a folder that can be read.
DIR* opendir(const char* path);
DIR* openDirectoryWide(const wchar_t* path);

/// The next entry, "." and ".." among them, valid until the next call; null at the end or after a failure.
dirent* readdir(DIR* folder);

/// 0, or -1 with `errno` set to `EBADF` for null.
int closedir(DIR* folder);

using OpenDirectory = Handle<DIR, closedir>;

}  // namespace directory
