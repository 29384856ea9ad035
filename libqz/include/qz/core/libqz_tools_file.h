#pragma once

#include <cstdio>
#include <string>

#include <qz/core/api.h>

// Paths and stdio files. Paths are UTF-8 and may use either separator.

/// A `std::wstring` holds UTF-16 code units, however wide `wchar_t` is. Ill-formed input becomes U+FFFD.
QZ_API std::wstring qzStringToWideString(const std::string& text);
QZ_API std::string qzWideStringToString(const std::wstring& text);

/// The full path, written with backslashes, and from 248 units on with the long-path prefix. Every
/// service accepts this form. A path that cannot be made full is taken as it stands.
QZ_API std::wstring qzObtainExtendedFilePath(const std::wstring& path);

extern "C" {
/// The same for C callers, who free `*result` with `qzFreeString_wchar_t`.
QZ_API void qzObtainExtendedFilePath_wchar_t(const wchar_t* path, wchar_t** result);
QZ_API void qzFreeString_wchar_t(wchar_t* text);
}

/// Opens a stream of the C library, which translates no line ends here. Null on failure, with the
/// reason in `errno`, and for an empty path or mode. A FIFO is not waited for: without a writer it
/// opens at its end, and without a reader it does not open for writing.
QZ_API std::FILE* qzOpenFile(const std::string& path, const std::string& mode);

/// False for null, and when closing fails, as when what was buffered goes to a pipe whose reader has
/// gone: that raises no signal, and `errno` tells why.
QZ_API bool qzCloseFile(std::FILE* stream);

/// An open file with its lock. Only `qzCloseFileExclusive` releases them.
struct QZ_API STExclusiveFile {
    std::FILE* stream = nullptr;  ///< Null when the file could not be opened or locked.
    void* handle = nullptr;       ///< Opaque; holds the lock.
};

/// Opens the file, then waits without limit until no other thread or process holds it this way.
/// A truncating mode ("w", "w+") empties the file only once the lock is held.
QZ_API STExclusiveFile qzOpenFileExclusive(const std::string& path, const std::string& mode);

/// Writes out what is buffered, releases the lock and closes the file. False when the writing or
/// closing fails, or the record holds no file.
QZ_API bool qzCloseFileExclusive(STExclusiveFile file);

/// What follows the last separator of either kind.
QZ_API std::string qzExtractFileName(std::string path);

/// What comes before the last dot, even a dot in a folder's name.
QZ_API std::string qzRemoveExtension(std::string path);

/// Splits what follows the last backslash at its last dot. A slash is no separator here.
QZ_API void qzSplitFilename(std::string path, std::string& stem, std::string& extension);
