#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native_path.h"
#include "platform/system_error.h"

namespace platform {

struct FileStatus {
    bool isDirectory;
    uint64_t size;
    // In seconds since 1970.
    int64_t creationTime;  ///< The last write, where the file system keeps no such time.
    int64_t lastWriteTime;
    int64_t lastAccessTime;
};

/// These three follow symbolic links. A file is anything that exists and is no folder.
std::optional<FileStatus> fileStatus(const NativePath& path);
bool isFile(const NativePath& path);
bool isDirectory(const NativePath& path);

/// Whether the last component is a symbolic link, with or without a separator behind it.
bool isLink(const NativePath& path);

/// Where the symbolic links at the end of `path` lead, as far as the system would follow them; `path`
/// itself when it is no link. The last target need not exist.
NativePath linkTarget(const NativePath& path);

/// Whether `path` is a file that is itself neither a link, a device nor a pipe.
bool isRegularFile(const NativePath& path);
/// The same, following symbolic links.
bool holdsRegularFile(const NativePath& path);
/// Whether `path`, links followed, names something that is neither a regular file nor a folder: a
/// FIFO, a device or a socket. False when nothing is there. One status call.
bool holdsSpecialFile(const NativePath& path);

/// Whether the system refuses the path for its length alone, whatever it names.
bool isTooLong(const NativePath& path);

/// Whether the system refuses a name of one component for its length alone.
bool isNameTooLong(std::string_view name);

/// Whether both lead to one existing file or folder.
bool isSameFile(const NativePath& first, const NativePath& second);

/// What tells an existing file or folder from every other, whatever path names it.
struct FileIdentity {
    uint64_t device;
    uint64_t node;

    auto operator<=>(const FileIdentity&) const = default;
};

/// Follows symbolic links. Nothing when the path leads nowhere.
std::optional<FileIdentity> fileIdentity(const NativePath& path);

/// Whether `path`, which need not exist, is `folder` or lies below it once links are resolved.
bool isWithin(const NativePath& path, const NativePath& folder);

/// Creates one level. A folder that exists is success.
SystemError createDirectory(const NativePath& path);

/// Of a symbolic link, removes the link itself.
SystemError removeFile(const NativePath& path);

/// Appends the bytes of the regular file at `path` to `bytes`, unless it holds more than `limit`. Opens
/// no link and waits for no FIFO; false, appending nothing, for anything but a regular file and on any
/// failure, with `errno` set where the system failed.
bool readRegularFile(const NativePath& path, uint64_t limit, std::string& bytes);

/// Removes the regular files directly in `folder` whose names `isRemovable` accepts. It acts on the
/// folder that it opened, never through a link in place of the folder or of one of its files, and
/// fails with `AccessDenied` when the folder itself is a link.
SystemError removeFilesIn(const NativePath& folder, const std::function<bool(std::string_view)>& isRemovable);

/// Removes an empty folder, or a link to any folder.
SystemError removeDirectory(const NativePath& path);

/// Copies the content and the times; a new file also gets the permissions. A file is never copied onto itself.
SystemError copyFile(const NativePath& source, const NativePath& destination, bool overwrite);

/// Makes a symbolic link with the same text as `source`.
SystemError copyLink(const NativePath& source, const NativePath& destination);

/// Moves a file, link or folder, also to another file system, replacing the destination in one step.
/// Returns once the new name is on disk.
SystemError moveFile(const NativePath& source, const NativePath& destination);

/// Renames within one file system, replacing the destination in one step, and returns without waiting
/// for the disk: a kill leaves one of the two names, and `flushDirectory` of the destination's folder
/// makes the new name last. Many renames into one folder share that one flush. Fails with
/// `NotSameDevice` across file systems.
SystemError renameFile(const NativePath& source, const NativePath& destination);

/// Puts the names in a folder on disk. A folder that its file system cannot flush is success.
SystemError flushDirectory(const NativePath& path);

/// Put a file or a whole folder into `folder`, where a name that is taken becomes "name (2).ext".
/// `newName` receives the name used. Links inside a folder stay links.
SystemError copyInto(const NativePath& source, const NativePath& folder, std::string& newName);
SystemError moveInto(const NativePath& source, const NativePath& folder, std::string& newName);

}  // namespace platform
