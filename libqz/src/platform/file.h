#pragma once

#include <cstdint>
#include <ios>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/native_path.h"

namespace platform {

/// Opens as `::open` does, but a FIFO does not make it wait for its other end: without a writer it
/// opens at its end, without a reader it fails. For every other file the flag goes once it is open.
/// `kind`, when given, tells what was opened.
struct OpenedKind {
    bool isRegular = false;
    bool isDirectory = false;
    int64_t size = 0;
};
FileDescriptor openWithoutWaiting(const NativePath& path, int flags, OpenedKind* kind = nullptr);
/// The same for the entry `name` of the folder that the descriptor `folder` holds.
FileDescriptor openWithoutWaiting(int folder, const char* name, int flags, int permissions = 0666,
                                  OpenedKind* kind = nullptr);

/// An open file without a buffer, which others may read and write meanwhile.
/// After a failure, `lastSystemError` tells why.
class File {
public:
    /// `Write` creates or empties the file; `Append` creates it and writes at its end.
    enum class Mode { Read, Write, Append };

    File() = default;
    explicit File(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

    /// The result is empty on failure, and for a folder.
    static File open(const NativePath& path, Mode mode);
    /// A descriptor known to hold a regular file, whose writes need no guard against a broken pipe.
    static File ofRegular(FileDescriptor descriptor);

    explicit operator bool() const { return static_cast<bool>(descriptor_); }
    /// Stays this object's.
    int descriptor() const { return descriptor_.get(); }

    /// How many bytes arrived: 0 at the end of the file, nothing on failure.
    std::optional<size_t> read(std::span<char> buffer);

    /// Writes every byte, or fails; a pipe whose reader has gone fails too, and raises no signal.
    bool write(std::string_view bytes);

    /// The new position, or -1.
    int64_t seek(int64_t offset, std::ios::seekdir origin);

    /// The size now, or -1.
    int64_t size() const;

    /// Whether it is a regular file, and no device, pipe or socket.
    bool isRegular() const;

    /// Where the next data at or after `offset` begins, and where the hole after it begins: the size
    /// when there is none. A file system that keeps no holes, or cannot tell, has one at its end
    /// only. -1 on failure.
    int64_t nextData(int64_t offset) const;
    int64_t nextHole(int64_t offset) const;

    /// Cuts or extends the file; an extension is a hole.
    bool resize(int64_t size);

    bool flushToDisk();
    bool close() { return descriptor_.close(); }

private:
    FileDescriptor descriptor_;
    bool mayBreakPipe_ = true;  ///< False only for what `open` found to be a regular file.
};

/// Cuts an existing file to `size` bytes, or makes it longer with zero bytes. Creates no file.
bool resizeFile(const NativePath& path, int64_t size);

/// Opens for `mode` (see `File::Mode`) without waiting on a FIFO, and fails with ESPIPE for anything
/// that cannot seek: a descriptor to hand to a reader or writer that needs to seek.
FileDescriptor openSeekable(const NativePath& path, File::Mode mode);

}  // namespace platform
