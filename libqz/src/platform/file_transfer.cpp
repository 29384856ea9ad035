// The copying and moving of file_system.h.

#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory_reader.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace platform {
namespace {

constexpr size_t kChunkSize = 256 * 1024;
constexpr mode_t kPermissions = 0777;

/// A copy whose original is about to be removed must be on the disk first.
enum class Durability { Cached, OnDisk };

SystemError resultOf(bool hasSucceeded) {
    return hasSucceeded ? SystemError::None : lastSystemError();
}

bool exists(const NativePath& path) {
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0;
}

SystemError removeTree(const NativePath& path) {
    std::error_code error;
    std::filesystem::remove_all(path.str(), error);
    errno = error.value();
    return resultOf(!error);
}

SystemError copyContent(File& input, File output, Durability durability) {
    const auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
    while (true) {
        const auto count = input.read({chunk.get(), kChunkSize});
        if (!count || !output.write({chunk.get(), *count})) return lastSystemError();
        if (*count == 0) return resultOf((durability == Durability::Cached || output.flushToDisk()) && output.close());
    }
}

SystemError copyRegularFile(const NativePath& source, const NativePath& destination, bool overwrite,
                            Durability durability) {
    struct stat status = {};
    if (::stat(source.c_str(), &status) != 0) return lastSystemError();
    if (!S_ISREG(status.st_mode)) return SystemError::AccessDenied;
    if (overwrite && isSameFile(source, destination)) return SystemError::SharingViolation;

    File input = File::open(source, File::Mode::Read);
    if (!input) return lastSystemError();
    const bool replaces = overwrite && exists(destination);
    // A FIFO in the destination's place would wait for a reader without limit; this way it fails.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
    FileDescriptor output(::open(destination.c_str(), flags, status.st_mode & kPermissions));
    if (!output) return lastSystemError();
    ::fcntl(output.get(), F_SETFL, ::fcntl(output.get(), F_GETFL) & ~O_NONBLOCK);

    const SystemError error = copyContent(input, File(std::move(output)), durability);
    if (!failed(error)) {
        // Only its owner may set a file's times; the copy is good without them.
        const timespec times[] = {status.st_atim, status.st_mtim};
        ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
    } else if (!replaces) {
        removeFile(destination);
    }
    return error;
}

SystemError copyTree(const NativePath& source, const NativePath& destination, Durability durability);

SystemError copyEntries(const NativePath& source, const NativePath& destination, Durability durability) {
    auto reader = DirectoryReader::open(source);
    if (!reader) return lastSystemError();
    while (const auto entry = reader->next()) {
        if (entry->name == "." || entry->name == "..") continue;
        const SystemError error = copyTree(source.child(entry->name), destination.child(entry->name), durability);
        if (failed(error)) return error;
    }
    if (reader->hasFailed()) return SystemError::DeviceError;
    return durability == Durability::OnDisk ? flushDirectory(destination) : SystemError::None;
}

/// Copies a file, link or folder to a name that is free. A failure leaves nothing behind.
SystemError copyTree(const NativePath& source, const NativePath& destination, Durability durability) {
    struct stat status = {};
    if (::lstat(source.c_str(), &status) != 0) return lastSystemError();
    if (S_ISLNK(status.st_mode)) return copyLink(source, destination);
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        // A pipe or a socket holds no data: a new one of the same kind stands for it, as it would
        // have stayed after a rename.
        return resultOf(::mknod(destination.c_str(), status.st_mode & (S_IFMT | kPermissions), 0) == 0);
    }
    if (!S_ISDIR(status.st_mode)) return copyRegularFile(source, destination, false, durability);

    if (::mkdir(destination.c_str(), (status.st_mode & kPermissions) | S_IRWXU) != 0) return lastSystemError();
    const SystemError error = copyEntries(source, destination, durability);
    if (failed(error)) removeTree(destination);
    return error;
}

using Rename = SystemError (*)(const NativePath& source, const NativePath& destination);

SystemError renameReplacing(const NativePath& source, const NativePath& destination) {
    return resultOf(::rename(source.c_str(), destination.c_str()) == 0);
}

SystemError renameToFreeName(const NativePath& source, const NativePath& destination) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return SystemError::None;
    }
    if (errno != EINVAL) return lastSystemError();
    // Some file systems do not know the flag.
    return exists(destination) ? SystemError::FileExists : renameReplacing(source, destination);
}

/// The copy gets its name only when it is whole, and the original goes only after that.
SystemError moveByCopying(const NativePath& source, const NativePath& destination, Rename rename) {
    const NativePath staged = destination.parent().child(".qz-move-" + std::to_string(std::random_device()()));
    if (const SystemError error = copyTree(source, staged, Durability::OnDisk); failed(error)) return error;
    if (const SystemError error = rename(staged, destination); failed(error)) {
        removeTree(staged);
        return error;
    }
    const SystemError error = flushDirectory(destination.parent());
    return failed(error) ? error : removeTree(source);
}

/// The entry that a path names, written so that the system follows no link at its end.
NativePath entryOf(const NativePath& path) {
    return path.name().empty() ? path : path.parent().child(path.name());
}

SystemError moveEntry(const NativePath& source, const NativePath& destination, Rename rename) {
    const SystemError error = rename(source, destination);
    if (error == SystemError::NotSameDevice) return moveByCopying(entryOf(source), destination, rename);
    return failed(error) ? error : flushDirectory(destination.parent());
}

std::string numberedName(const NativePath& source, int number) {
    std::string name = source.name();
    if (number == 1) return name;
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0 && !isDirectory(source);
    return name.insert(hasExtension ? dot : name.size(), " (" + std::to_string(number) + ')');
}

/// Calls `transfer` with the first free name in `folder`, and with the next if another process was quicker.
template <class Transfer>
SystemError transferInto(const NativePath& source, const NativePath& folder, std::string& newName, Transfer transfer) {
    if (!exists(source)) return lastSystemError();
    if (!isDirectory(folder)) return SystemError::PathNotFound;
    if (!isLink(source) && isWithin(folder, source)) return SystemError::InvalidParameter;

    for (int number = 1;; ++number) {
        newName = numberedName(source, number);
        const NativePath destination = folder.child(newName);
        if (exists(destination)) continue;
        const SystemError error = transfer(destination);
        if (error != SystemError::FileExists || !exists(destination)) return error;
    }
}

/// As `entryOf`, but "." and ".." give way to the folder's own name.
NativePath namedEntryOf(const NativePath& path) {
    const bool isNameless = path.name() == "." || path.name() == "..";
    return entryOf(isNameless ? fullPath(path).value_or(path) : path);
}

}  // namespace

/// A folder that may not be read, or that its file system cannot flush, is left to the system.
SystemError flushDirectory(const NativePath& path) {
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return resultOf(!folder || ::fsync(folder.get()) == 0 || errno == EINVAL);
}

SystemError renameFile(const NativePath& source, const NativePath& destination) {
    return renameReplacing(source, destination);
}

SystemError copyFile(const NativePath& source, const NativePath& destination, bool overwrite) {
    return copyRegularFile(source, destination, overwrite, Durability::Cached);
}

SystemError copyLink(const NativePath& source, const NativePath& destination) {
    char target[PATH_MAX] = {};
    return resultOf(::readlink(source.c_str(), target, sizeof target - 1) >= 0 &&
                    ::symlink(target, destination.c_str()) == 0);
}

SystemError moveFile(const NativePath& source, const NativePath& destination) {
    return moveEntry(source, destination, renameReplacing);
}

SystemError copyInto(const NativePath& source, const NativePath& folder, std::string& newName) {
    const NativePath entry = namedEntryOf(source);
    return transferInto(entry, folder, newName, [&](const NativePath& destination) {
        return isFile(entry) ? copyFile(entry, destination, false) : copyTree(entry, destination, Durability::Cached);
    });
}

SystemError moveInto(const NativePath& source, const NativePath& folder, std::string& newName) {
    const NativePath entry = namedEntryOf(source);
    if (exists(entry) && isSameFile(entry.parent(), folder)) {
        newName = entry.name();
        return SystemError::None;
    }
    return transferInto(entry, folder, newName,
                        [&](const NativePath& destination) { return moveEntry(entry, destination, renameToFreeName); });
}

}  // namespace platform
