// The copying and moving of file_system.h.

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_set>

#include <fcntl.h>
#include <signal.h>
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

/// The names in a folder besides "." and "..", read whole so that a walk down a deep tree holds no
/// descriptor per level. Nothing when the folder cannot be read to its end.
std::optional<std::vector<std::string>> namesIn(const NativePath& folder) {
    auto reader = DirectoryReader::open(folder);
    if (!reader) return std::nullopt;
    std::vector<std::string> names;
    while (auto entry = reader->next()) {
        if (entry->name != "." && entry->name != "..") names.push_back(std::move(entry->name));
    }
    if (reader->hasFailed()) return std::nullopt;
    return names;
}

/// Removes a file, link or folder with all it holds.
SystemError removeTree(const NativePath& path) {
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? SystemError::None : lastSystemError();
    if (!S_ISDIR(status.st_mode)) return removeFile(path);
    const auto names = namesIn(path);
    if (!names) return lastSystemError();
    for (const std::string& name : *names) {
        if (const SystemError error = removeTree(path.child(name)); failed(error)) return error;
    }
    return removeDirectory(path);
}

SystemError finish(File& output, Durability durability) {
    return resultOf((durability == Durability::Cached || output.flushToDisk()) && output.close());
}

/// Copies the data and leaves the holes between it, so that a sparse file stays sparse. A file that
/// says it is empty may still hold data, as those of the kernel do: it is read to its end, as is
/// every file copied onto a device.
SystemError copyContent(File& input, File output, Durability durability) {
    const auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
    const int64_t size = input.size();
    if (size < 0) return lastSystemError();
    if (size == 0 || !output.isRegular()) {
        while (true) {
            const auto count = input.read({chunk.get(), kChunkSize});
            if (!count || !output.write({chunk.get(), *count})) return lastSystemError();
            if (*count == 0) return finish(output, durability);
        }
    }
    for (int64_t offset = 0; (offset = input.nextData(offset)) < size;) {
        const int64_t hole = offset < 0 ? -1 : input.nextHole(offset);
        if (hole < 0 || input.seek(offset, std::ios::beg) < 0 || output.seek(offset, std::ios::beg) < 0) {
            return lastSystemError();
        }
        while (offset < hole) {
            const auto count =
                input.read({chunk.get(), static_cast<size_t>(std::min<int64_t>(kChunkSize, hole - offset))});
            if (!count || !output.write({chunk.get(), *count})) return lastSystemError();
            // The file shrank meanwhile.
            if (*count == 0) return finish(output, durability);
            offset += static_cast<int64_t>(*count);
        }
    }
    return output.resize(size) ? finish(output, durability) : lastSystemError();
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

/// What one copy of a tree carries from entry to entry.
struct TreeCopy {
    Durability durability;
    /// For a move, which keeps hard links: the copy made of each file with more than one name.
    std::optional<std::map<std::pair<dev_t, ino_t>, NativePath>> linked;
};

SystemError copyTree(const NativePath& source, const NativePath& destination, TreeCopy& copy);

SystemError copyEntries(const NativePath& source, const NativePath& destination, TreeCopy& copy) {
    const auto names = namesIn(source);
    if (!names) return errno == 0 ? SystemError::DeviceError : lastSystemError();
    for (const std::string& name : *names) {
        const SystemError error = copyTree(source.child(name), destination.child(name), copy);
        if (failed(error)) return error;
    }
    return copy.durability == Durability::OnDisk ? flushDirectory(destination) : SystemError::None;
}

/// Copies a file, link or folder to a name that is free. A failure leaves nothing behind.
SystemError copyTree(const NativePath& source, const NativePath& destination, TreeCopy& copy) {
    struct stat status = {};
    if (::lstat(source.c_str(), &status) != 0) return lastSystemError();
    if (S_ISLNK(status.st_mode)) return copyLink(source, destination);
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
        // A pipe, socket or device holds no data of its own: a new one of the same kind stands for
        // it, as it would have stayed after a rename.
        return resultOf(::mknod(destination.c_str(), status.st_mode & (S_IFMT | kPermissions), status.st_rdev) == 0);
    }
    if (S_ISREG(status.st_mode)) {
        if (!copy.linked || status.st_nlink < 2) return copyRegularFile(source, destination, false, copy.durability);
        const auto [first, isNew] = copy.linked->try_emplace({status.st_dev, status.st_ino}, destination);
        if (!isNew) return resultOf(::link(first->second.c_str(), destination.c_str()) == 0);
        return copyRegularFile(source, destination, false, copy.durability);
    }

    if (::mkdir(destination.c_str(), (status.st_mode & kPermissions) | S_IRWXU) != 0) return lastSystemError();
    const SystemError error = copyEntries(source, destination, copy);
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

constexpr std::string_view kStagedPrefix = ".qz-move-";

/// Removes what moves into `folder` staged and left behind when their process ended during the copy.
/// A staged name, ".qz-move-PROCESS-NUMBER", carries its process's number; one of a live process
/// may be a move in progress.
/// Each folder is looked at once in a process, so that many moves into a large one cost one reading.
void removeLeftovers(const NativePath& folder) {
    static std::mutex mutex;
    static std::unordered_set<std::string> looked;
    if (const std::scoped_lock lock(mutex); !looked.insert(fullPath(folder).value_or(folder).str()).second) return;
    for (const std::string& name : namesIn(folder).value_or(std::vector<std::string>())) {
        if (!name.starts_with(kStagedPrefix)) continue;
        const std::string_view rest = std::string_view(name).substr(kStagedPrefix.size());
        pid_t process = 0;
        const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), process);
        if (failure != std::errc() || end == rest.data() + rest.size() || *end != '-' || process <= 0) continue;
        // What follows is the number that made the name unique; a name of the user's that only
        // begins the same way is left alone.
        const std::string_view unique(end + 1, rest.data() + rest.size());
        if (unique.empty() || !std::ranges::all_of(unique, [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (::kill(process, 0) != 0 && errno == ESRCH) removeTree(folder.child(name));
    }
}

/// The copy gets its name only when it is whole, and the original goes only after that. Hard links
/// within the tree stay links.
SystemError moveByCopying(const NativePath& source, const NativePath& destination, Rename rename) {
    const NativePath folder = destination.parent();
    removeLeftovers(folder);
    const NativePath staged = folder.child(std::string(kStagedPrefix) + std::to_string(::getpid()) + '-' +
                                           std::to_string(std::random_device()()));
    TreeCopy copy{Durability::OnDisk, std::map<std::pair<dev_t, ino_t>, NativePath>()};
    if (const SystemError error = copyTree(source, staged, copy); failed(error)) return error;
    if (const SystemError error = rename(staged, destination); failed(error)) {
        removeTree(staged);
        return error;
    }
    const SystemError error = flushDirectory(folder);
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
        TreeCopy copy{Durability::Cached, std::nullopt};
        return isFile(entry) ? copyFile(entry, destination, false) : copyTree(entry, destination, copy);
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
