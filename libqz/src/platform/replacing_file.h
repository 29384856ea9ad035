#pragma once

#include <cstdio>
#include <memory>
#include <span>

#include "platform/file_descriptor.h"
#include "platform/native_path.h"
#include "platform/system_error.h"

namespace platform {

/// A file written under a name of its own beside its destination until `commit`, so that a failure
/// leaves the destination as it was. A destination that is a symbolic link stays one: the file behind
/// it is the one replaced. A device or a pipe is written where it stands, since replacing it would put
/// a file in the place of the device. The replacement gets the permissions of the file that it
/// replaces, and holds them from its first byte: a file that only its owner may read never stands open
/// to others. Without `commit`, the temporary file goes again. Where the file system allows, the
/// temporary file has no name until `commit`, so that not even a killed process leaves it behind.
class ReplacingFile {
public:
    /// Why the file did not open. For `NotWritable`, `Open` and `SetPermissions`, `errno` tells why.
    enum class Failure {
        None,
        NoTemporaryName,  ///< No unique name could be made.
        NotWritable,      ///< This process may not write `target`.
        Open,             ///< `path` did not open.
        SetPermissions,   ///< `path` did not take the permissions of `target`, and is gone again.
    };

    explicit ReplacingFile(const NativePath& destination);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    explicit operator bool() const { return failure_ == Failure::None; }
    Failure failure() const { return failure_; }

    /// The file that the bytes end up in: the destination, or the file behind its link.
    const NativePath& target() const { return target_; }
    /// Where the bytes go until `commit`: a temporary file, or `target` itself. A temporary file
    /// without a name takes this one for the moment before it replaces `target`.
    const NativePath& path() const { return path_; }

    /// Writes every byte, or fails with `errno` set.
    bool write(std::span<const unsigned char> bytes);

    /// Writes out what is buffered and closes the file; false with `errno` set on failure.
    bool close();

    /// Closes the file if that has not happened, and puts it in the place of `target` in one step.
    SystemError commit();

private:
    struct StreamCloser {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    NativePath target_;
    NativePath path_;
    bool isInPlace_ = false;
    bool ownsTemporary_ = false;
    /// The temporary file without a name, which the stream's own descriptor no longer holds once closed.
    FileDescriptor unnamed_;
    Failure failure_ = Failure::None;
    std::unique_ptr<std::FILE, StreamCloser> stream_;
};

}  // namespace platform
