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
#include "platform/tree_walk.h"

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

/// The names in a folder besides "." and "..", read whole. Nothing when the folder cannot be read
/// to its end.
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

/// An entry of a folder: `folder` is a held folder's descriptor, or AT_FDCWD for a path.
struct At {
    int folder;
    const char* name;
};

/// What a move keeps of the original, as far as the caller may set it; a copy keeps the times alone.
enum class Keep { Times, Everything };

/// Gives `file` the times, and for a move also the owner and the exact permissions, of `status`.
/// Only the owner may set them: the copy is good without them.
void keepAttributes(int file, const struct stat& status, Keep keep) {
    if (keep == Keep::Everything) {
        static_cast<void>(::fchown(file, status.st_uid, status.st_gid));
        static_cast<void>(::fchmod(file, status.st_mode & 07777));
    }
    const timespec times[] = {status.st_atim, status.st_mtim};
    ::futimens(file, times);
}

SystemError copyLinkAt(At source, At destination) {
    char target[PATH_MAX] = {};
    return resultOf(::readlinkat(source.folder, source.name, target, sizeof target - 1) >= 0 &&
                    ::symlinkat(target, destination.folder, destination.name) == 0);
}

/// As `keepAttributes`, for what a move made anew without opening it: a link, FIFO, socket or device.
/// None of the calls follows a link that took its place.
void keepAttributesAt(At entry, const struct stat& status, Keep keep) {
    if (keep != Keep::Everything) return;
    static_cast<void>(::fchownat(entry.folder, entry.name, status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW));
    if (!S_ISLNK(status.st_mode)) {
        static_cast<void>(::fchmodat(entry.folder, entry.name, status.st_mode & 07777, AT_SYMLINK_NOFOLLOW));
    }
    const timespec times[] = {status.st_atim, status.st_mtim};
    static_cast<void>(::utimensat(entry.folder, entry.name, times, AT_SYMLINK_NOFOLLOW));
}

/// Makes a new link, FIFO, socket or device at `destination` that stands for the one of `status` at
/// `source`, with what a move keeps.
SystemError copySpecialAt(At source, At destination, const struct stat& status, Keep keep) {
    const SystemError error = S_ISLNK(status.st_mode)
                                  ? copyLinkAt(source, destination)
                                  : resultOf(::mknodat(destination.folder, destination.name,
                                                       status.st_mode & (S_IFMT | kPermissions), status.st_rdev) == 0);
    if (!failed(error)) keepAttributesAt(destination, status, keep);
    return error;
}

/// Copies the regular file `source`, following a link there only when `followsSource`.
SystemError copyRegularFile(At source, At destination, bool overwrite, Durability durability, bool followsSource,
                            Keep keep = Keep::Times) {
    // Neither end waits on a FIFO, and no device is opened. The source is checked once more as what
    // was opened, and a FIFO in the destination's place fails.
    struct stat status = {};
    if (::fstatat(source.folder, source.name, &status, followsSource ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        return lastSystemError();
    }
    if (!S_ISREG(status.st_mode)) return SystemError::AccessDenied;
    File input(openWithoutWaiting(source.folder, source.name, O_RDONLY | (followsSource ? 0 : O_NOFOLLOW)));
    if (!input) return lastSystemError();
    if (::fstat(input.descriptor(), &status) != 0) return lastSystemError();
    if (!S_ISREG(status.st_mode)) return SystemError::AccessDenied;

    struct stat existing = {};
    const bool replaces =
        overwrite && ::fstatat(destination.folder, destination.name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (replaces && ::fstatat(destination.folder, destination.name, &existing, 0) == 0 &&
        existing.st_dev == status.st_dev && existing.st_ino == status.st_ino) {
        return SystemError::SharingViolation;
    }
    // In a walk, a link that took the destination's place since it was looked at is refused, never
    // written through.
    const int flags =
        O_WRONLY | O_CREAT | (overwrite ? O_TRUNC : O_EXCL) | (destination.folder == AT_FDCWD ? 0 : O_NOFOLLOW);
    FileDescriptor output = openWithoutWaiting(destination.folder, destination.name, flags,
                                               static_cast<int>(status.st_mode & kPermissions));
    if (!output) return lastSystemError();
    // Kept for the times, which the last write would change.
    const FileDescriptor kept(::fcntl(output.get(), F_DUPFD_CLOEXEC, 0));

    const SystemError error = copyContent(input, File(std::move(output)), durability);
    if (!failed(error) && kept) {
        keepAttributes(kept.get(), status, keep);
    } else if (failed(error) && !replaces) {
        ::unlinkat(destination.folder, destination.name, 0);
    }
    return error;
}

/// What one copy of a tree carries from entry to entry.
struct TreeCopy {
    Durability durability;
    /// For a move, which keeps hard links: the copy made of each file with more than one name, by
    /// its path below the copy's top.
    std::optional<std::map<std::pair<dev_t, ino_t>, std::string>> linked;
    Keep keep() const { return linked ? Keep::Everything : Keep::Times; }
};

/// Copies one entry that is no folder of the held folder `source` into `destination`.
SystemError copyLeafAt(const HeldFolder& source, const HeldFolder& destination, const HeldFolder& top,
                       const std::string& below, const std::string& name, TreeCopy& copy) {
    const At from{source.descriptor(), name.c_str()};
    const At to{destination.descriptor(), name.c_str()};
    struct stat status = {};
    if (::fstatat(from.folder, from.name, &status, AT_SYMLINK_NOFOLLOW) != 0) return lastSystemError();
    // A pipe, socket or device holds no data of its own: a new one of the same kind stands for it, as
    // it would have stayed after a rename.
    if (!S_ISREG(status.st_mode)) return copySpecialAt(from, to, status, copy.keep());
    if (copy.linked && status.st_nlink > 1) {
        const auto [first, isNew] = copy.linked->try_emplace({status.st_dev, status.st_ino}, below + name);
        if (!isNew) return resultOf(::linkat(top.descriptor(), first->second.c_str(), to.folder, to.name, 0) == 0);
    }
    return copyRegularFile(from, to, false, copy.durability, false, copy.keep());
}

/// Copies what the folder `source` holds into the empty folder `destination`, walking both by
/// descriptors and depth first, with one folder of each open at a time. `status` is the source's.
SystemError copyEntries(HeldFolder source, HeldFolder destination, const struct stat& status, TreeCopy& copy) {
    SystemError error = SystemError::None;
    // The top of the copy, from which a hard link names the first copy of its file.
    const auto top = destination.child(".", error);
    if (!top) return error;
    TreeWalk from(std::move(source));
    TreeWalk to(std::move(destination));

    struct Level {
        std::vector<DirectoryEntry> entries;
        struct stat status;
        size_t aboveLength;  ///< That of `below` in the folder above.
        size_t next = 0;
    };
    // The path of the folder the walk stands in, below the top, with a separator at its end: one text
    // for the whole walk, so that a deep tree costs no path per level.
    std::string below;
    std::vector<Level> levels;
    const auto read = [&](const struct stat& folder, size_t aboveLength) {
        bool isWhole = false;
        auto entries = from.folder().entries(isWhole);
        if (!entries || !isWhole) return errno == 0 ? SystemError::DeviceError : lastSystemError();
        levels.push_back({std::move(*entries), folder, aboveLength});
        return SystemError::None;
    };
    if (error = read(status, 0); failed(error)) return error;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            const int folder = to.folder().descriptor();
            if (copy.durability == Durability::OnDisk && ::fsync(folder) != 0 && errno != EINVAL) {
                return lastSystemError();
            }
            // Last, since each entry made in the folder changes its times.
            if (copy.keep() == Keep::Everything) keepAttributes(folder, level.status, Keep::Everything);
            below.resize(level.aboveLength);
            levels.pop_back();
            if (levels.empty()) break;
            if (error = from.leave(); failed(error)) return error;
            if (error = to.leave(); failed(error)) return error;
            continue;
        }
        const DirectoryEntry& entry = level.entries[level.next++];
        if (entry.type != DirectoryEntry::Type::Directory || entry.isLink) {
            error = copyLeafAt(from.folder(), to.folder(), *top, below, entry.name, copy);
            if (failed(error)) return error;
            continue;
        }
        struct stat folder = {};
        if (::fstatat(from.folder().descriptor(), entry.name.c_str(), &folder, AT_SYMLINK_NOFOLLOW) != 0) {
            return lastSystemError();
        }
        if (::mkdirat(to.folder().descriptor(), entry.name.c_str(), (folder.st_mode & kPermissions) | S_IRWXU) != 0) {
            return lastSystemError();
        }
        if (error = from.enter(entry.name); failed(error)) return error;
        if (error = to.enter(entry.name); failed(error)) return error;
        const size_t aboveLength = below.size();
        below.append(entry.name).append("/");
        if (error = read(folder, aboveLength); failed(error)) return error;
    }
    return SystemError::None;
}

/// Copies a file, link or folder to a name that is free. A failure leaves nothing behind.
SystemError copyTree(const NativePath& source, const NativePath& destination, TreeCopy& copy) {
    struct stat status = {};
    if (::lstat(source.c_str(), &status) != 0) return lastSystemError();
    const At from{AT_FDCWD, source.c_str()};
    const At to{AT_FDCWD, destination.c_str()};
    if (S_ISREG(status.st_mode)) return copyRegularFile(from, to, false, copy.durability, false, copy.keep());
    if (!S_ISDIR(status.st_mode)) return copySpecialAt(from, to, status, copy.keep());

    SystemError error = SystemError::None;
    auto held = HeldFolder::open(source, error);
    if (!held) return error;
    if (::mkdir(destination.c_str(), (status.st_mode & kPermissions) | S_IRWXU) != 0) return lastSystemError();
    auto made = HeldFolder::open(destination, error);
    if (made) error = copyEntries(std::move(*held), std::move(*made), status, copy);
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
    TreeCopy copy{Durability::OnDisk, std::map<std::pair<dev_t, ino_t>, std::string>()};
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

/// Whether two different entries are hard links of one file. Neither is followed when it is a link.
bool areTwoNamesOfOneFile(const NativePath& first, const NativePath& second) {
    struct stat one = {};
    struct stat other = {};
    if (::lstat(first.c_str(), &one) != 0 || ::lstat(second.c_str(), &other) != 0) return false;
    if (one.st_dev != other.st_dev || one.st_ino != other.st_ino || S_ISDIR(one.st_mode)) return false;
    return first.name() != second.name() || fileIdentity(first.parent()) != fileIdentity(second.parent());
}

/// Whether `source` is a link that leads to the file `destination` itself: moved there, the link would
/// take the file's name and lead nowhere, and the file would be gone.
bool isLinkToItsDestination(const NativePath& source, const NativePath& destination) {
    struct stat link = {};
    struct stat target = {};
    struct stat existing = {};
    if (::lstat(source.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || ::stat(source.c_str(), &target) != 0) {
        return false;
    }
    return ::lstat(destination.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode) &&
           existing.st_dev == target.st_dev && existing.st_ino == target.st_ino;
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
    return copyRegularFile({AT_FDCWD, source.c_str()}, {AT_FDCWD, destination.c_str()}, overwrite, Durability::Cached,
                           true);
}

SystemError copyEntry(const HeldFolder& source, const HeldFolder& destination, const std::string& name, bool isLink,
                      bool overwrite) {
    const At from{source.descriptor(), name.c_str()};
    const At to{destination.descriptor(), name.c_str()};
    const bool isLinkInTheWay = destination.kindOf(name) == HeldFolder::Kind::Link;
    if (overwrite && isLink && !isLinkInTheWay) {
        // The link would take the place of its own target.
        struct stat target = {};
        struct stat existing = {};
        if (::fstatat(from.folder, from.name, &target, 0) == 0 && ::fstatat(to.folder, to.name, &existing, 0) == 0 &&
            target.st_dev == existing.st_dev && target.st_ino == existing.st_ino) {
            return SystemError::SharingViolation;
        }
    }
    // If the removal fails, so does the copy.
    const bool makesRoom = overwrite && (isLink || isLinkInTheWay);
    if (makesRoom) ::unlinkat(to.folder, to.name, 0);
    if (isLink) return copyLinkAt(from, to);
    return copyRegularFile(from, to, overwrite && !makesRoom, Durability::Cached, false);
}

SystemError copyLink(const NativePath& source, const NativePath& destination) {
    return copyLinkAt({AT_FDCWD, source.c_str()}, {AT_FDCWD, destination.c_str()});
}

SystemError moveFile(const NativePath& source, const NativePath& destination) {
    // The system renames a name onto another name of the same file by doing nothing, and both would
    // stay; the destination alone is what a move leaves.
    if (isLinkToItsDestination(entryOf(source), entryOf(destination))) return SystemError::SharingViolation;
    if (areTwoNamesOfOneFile(entryOf(source), entryOf(destination))) {
        const SystemError error = removeFile(entryOf(source));
        return failed(error) ? error : flushDirectory(source.parent());
    }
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
