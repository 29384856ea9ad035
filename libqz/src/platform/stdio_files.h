#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/native_path.h"

namespace platform {

/// `fopen`, for a stream that child processes do not inherit. Line ends are never translated, and a
/// folder is refused.
std::FILE* openStdioFile(const NativePath& path, const std::string& mode);

/// The same for a mode that would empty the file ("w", "w+", without "x"), but the file is created
/// and kept as it is: `emptyStdioFile` empties it later, once it has been locked, say. Without
/// `followsLink`, a symbolic link at `path` is refused.
std::FILE* openStdioFileForLaterTruncation(const NativePath& path, const std::string& mode, bool followsLink = true);
/// Empties the file and goes to its start. False when the system refuses.
bool emptyStdioFile(std::FILE* stream);

/// Whether `fopen` with this mode empties the file.
bool truncatesFile(const std::string& mode);

/// Reopens standard output, standard error and standard input on the null device.
void silenceStandardStreams();

// The descriptor level below stdio, in the shapes that OpenSSL's applink convention calls.
int setStreamMode(std::FILE* stream, int mode);
int descriptorOfStream(std::FILE* stream);
int openDescriptor(const char* path, int flags, int permissions);
std::ptrdiff_t readDescriptor(int descriptor, void* buffer, size_t size);
std::ptrdiff_t writeDescriptor(int descriptor, const void* data, size_t size);
long seekDescriptor(int descriptor, long offset, int origin);
int closeDescriptor(int descriptor);

}  // namespace platform
