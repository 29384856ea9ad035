#pragma once

#include <cstdio>
#include <memory>
#include <span>

#include "platform/file_descriptor.h"
#include "platform/native_path.h"
#include "platform/system_error.h"

namespace platform {

class BrokenPipeGuard;

/// A file written under a name of its own beside its destination until `commit`, so that a failure
/// leaves the destination as it was. A destination that is a symbolic link stays one: the file behind
/// it is the one replaced, and a link that leads nowhere yet gets that file; links in a loop fail to
/// open. A device or a pipe is written where it stands, since replacing it would put a file in the
/// place of the device; a pipe whose reader has gone fails the write, and raises no signal. The
/// replacement gets the permissions of the file that it replaces, and holds them from its first byte:
/// a file that only its owner may read never stands open to others. Where the system allows, the
/// temporary file has no name until `close`, so that a process killed meanwhile leaves nothing behind.
/// Without `commit`, the temporary file goes again.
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
    /// As above, and the temporary file takes the target's name followed by `suffix`: whatever stands
    /// there is removed, never followed, so that the name that a killed process left is used again.
    /// Where the file can have no name while it is written, it gets that name only at `close`.
    ReplacingFile(const NativePath& destination, const std::string& suffix);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    explicit operator bool() const { return failure_ == Failure::None; }
    Failure failure() const { return failure_; }

    /// The file that the bytes end up in: the destination, or the file behind its link.
    const NativePath& target() const { return target_; }
    /// Where the bytes go until `commit`: a temporary file, or `target` itself.
    const NativePath& path() const { return path_; }

    /// Where this file opens again while it is written, for a writer that takes a path: `path`, or
    /// the entry of the open file under /proc when the file has no name yet.
    NativePath reopenPath() const;

    /// Writes every byte, or fails with `errno` set.
    bool write(std::span<const unsigned char> bytes);

    /// Writes out what is buffered, waits until a replacement's bytes are on disk, names the temporary
    /// file and closes it; false with `errno` set on failure.
    bool close();

    /// Closes the file if that has not happened, and puts it in the place of `target` in one step.
    SystemError commit();

private:
    struct StreamCloser {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    /// While it lives, a write to a pipe without a reader fails instead of raising a signal.
    std::unique_ptr<BrokenPipeGuard> pipeGuard() const;

    NativePath target_;
    NativePath path_;
    std::string suffix_;  ///< Names the temporary file beside the target, unless empty.
    bool isInPlace_ = false;
    bool ownsTemporary_ = false;
    bool isUnnamed_ = false;  ///< The temporary file has no name yet.
    Failure failure_ = Failure::None;
    std::unique_ptr<std::FILE, StreamCloser> stream_;
};

/// A file made anew at `path`, written here or by a writer that opens it by name: whatever stands
/// there goes, a link itself and never the file that it leads to, and the file is created
/// exclusively. Through `reopenPath`, the writer reaches the file made here, whatever is put at `path`
/// meanwhile.
class NewFile {
public:
    explicit NewFile(const NativePath& path);

    explicit operator bool() const { return static_cast<bool>(descriptor_); }

    /// The entry of the open file under /proc, or `path` where the system has none.
    NativePath reopenPath() const;

    /// Writes every byte, or fails with `errno` set.
    bool write(std::span<const char> bytes);
    /// Waits until what was written is on disk; false with `errno` set.
    bool flushToDisk();
    /// False with `errno` set where the last of the bytes failed to reach the file.
    bool close();

private:
    NativePath path_;
    FileDescriptor descriptor_;
};

/// Writes `bytes` as a new file at `path` that takes its name only once it is whole, so that nobody
/// sees it in part and a process killed meanwhile leaves nothing; its bytes are not waited for. Fails
/// with `FileExists` where anything stands at `path`, a link among others, and with `NotSupported`
/// where the system cannot make a file without a name: a caller falls back to a temporary name.
SystemError writeWhole(const NativePath& path, std::span<const char> bytes);

}  // namespace platform
