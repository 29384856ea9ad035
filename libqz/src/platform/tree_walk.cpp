#include "platform/tree_walk.h"

#include <algorithm>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

/// A separator at the end would make the system follow a link there.
std::string withoutTrailingSeparators(const std::string& path) {
    const size_t last = path.find_last_not_of('/');
    return last == std::string::npos ? path : path.substr(0, last + 1);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::optional<HeldFolder> HeldFolder::adopt(FileDescriptor folder, SystemError& error) {
    struct stat status = {};
    if (!folder || ::fstat(folder.get(), &status) != 0) {
        error = lastSystemError();
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = SystemError::PathNotFound;
        return std::nullopt;
    }
    error = SystemError::None;
    return HeldFolder(std::move(folder),
                      FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)});
}

std::optional<HeldFolder> HeldFolder::open(const NativePath& path, SystemError& error, bool followsLink) {
    const std::string entry = path.str().empty() ? "." : withoutTrailingSeparators(path.str());
    const int flags = followsLink ? kFolderFlags & ~O_NOFOLLOW : kFolderFlags;
    return adopt(FileDescriptor(retryOnInterrupt([&] { return ::open(entry.c_str(), flags); })), error);
}

std::optional<HeldFolder> HeldFolder::child(const std::string& name, SystemError& error) const {
    return adopt(FileDescriptor(retryOnInterrupt([&] { return ::openat(folder_.get(), name.c_str(), kFolderFlags); })),
                 error);
}

std::optional<HeldFolder> HeldFolder::parent(SystemError& error) const {
    return adopt(FileDescriptor(retryOnInterrupt([&] { return ::openat(folder_.get(), "..", kFolderFlags); })), error);
}

std::optional<HeldFolder> HeldFolder::below(std::span<const std::string> parts, SystemError& error) const {
    std::string path;
    for (const std::string& part : parts) path.append(path.empty() ? "" : "/").append(part);
    open_how how = {};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    return adopt(FileDescriptor(retryOnInterrupt([&] {
                     return static_cast<int>(::syscall(SYS_openat2, folder_.get(), path.c_str(), &how, sizeof how));
                 })),
                 error);
}

std::optional<std::vector<DirectoryEntry>> HeldFolder::entries(bool& isWhole) const {
    auto reader = DirectoryReader::openIn(folder_.get());
    isWhole = reader.has_value();
    if (!reader) return std::nullopt;
    std::vector<DirectoryEntry> found;
    while (auto entry = reader->next()) {
        if (entry->name != "." && entry->name != "..") found.push_back(std::move(*entry));
    }
    isWhole = !reader->hasFailed();
    return found;
}

SystemError HeldFolder::removeFile(const std::string& name) const {
    return ::unlinkat(folder_.get(), name.c_str(), 0) == 0 ? SystemError::None : lastSystemError();
}

SystemError HeldFolder::removeFolder(const std::string& name) const {
    return ::unlinkat(folder_.get(), name.c_str(), AT_REMOVEDIR) == 0 ? SystemError::None : lastSystemError();
}

SystemError HeldFolder::createFolder(const std::string& name) const {
    if (::mkdirat(folder_.get(), name.c_str(), 0777) == 0) return SystemError::None;
    const SystemError error = lastSystemError();
    return kindOf(name) == Kind::Folder ? SystemError::None : error;
}

File HeldFolder::openFile(const std::string& name, bool followsLink, SystemError& error) const {
    File file(openWithoutWaiting(folder_.get(), name.c_str(), followsLink ? O_RDONLY : O_RDONLY | O_NOFOLLOW));
    error = file ? SystemError::None : lastSystemError();
    return file;
}

File HeldFolder::createFile(const std::string& name, SystemError& error) const {
    // Emptied only once it is known to be a regular file: a device or a FIFO is left as it was.
    OpenedKind kind;
    FileDescriptor descriptor =
        openWithoutWaiting(folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0666, &kind);
    if (!descriptor) {
        error = lastSystemError();
        return {};
    }
    if (!kind.isRegular) {
        error = SystemError::AccessDenied;
        return {};
    }
    File file = File::ofRegular(std::move(descriptor));
    if (kind.size != 0 && !file.resize(0)) {
        error = lastSystemError();
        return {};
    }
    error = SystemError::None;
    return file;
}

std::optional<HeldFolder::Kind> HeldFolder::kindOf(const std::string& name) const {
    struct stat status = {};
    if (::fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(status.st_mode)) return Kind::Folder;
    return S_ISLNK(status.st_mode) ? Kind::Link : Kind::Other;
}

SystemError TreeWalk::enter(const std::string& name) {
    SystemError error = SystemError::None;
    auto next = folder_.child(name, error);
    if (!next) return error;
    above_.push_back(folder_.identity());
    folder_ = std::move(*next);
    return SystemError::None;
}

SystemError TreeWalk::leave() {
    SystemError error = SystemError::None;
    auto up = folder_.parent(error);
    if (!up) return error;
    if (above_.empty() || up->identity() != above_.back()) return SystemError::PathNotFound;
    above_.pop_back();
    folder_ = std::move(*up);
    return SystemError::None;
}

FolderWalk FolderMaker::walkTo(std::span<const std::string> parts) {
    size_t shared = 0;
    while (shared < std::min(names_.size(), parts.size()) && names_[shared] == parts[shared]) ++shared;
    if (shared < names_.size()) {
        folder_.reset();
        names_.clear();
    }
    FolderWalk walk;
    const auto rest = parts.subspan(names_.size());
    // Most often the folders exist already.
    if (auto deepest = rest.empty() ? std::nullopt : folder().below(rest, walk.error)) {
        folder_ = std::move(deepest);
        names_.insert(names_.end(), rest.begin(), rest.end());
    }
    walk.error = SystemError::None;
    // Below a folder that this walk made, nothing exists yet.
    bool isNew = false;
    for (const std::string& part : parts.subspan(names_.size())) {
        const HeldFolder& here = folder();
        std::optional<HeldFolder> next = isNew ? std::nullopt : here.child(part, walk.error);
        if (!next) {
            isNew = ::mkdirat(here.descriptor(), part.c_str(), 0777) == 0;
            walk.error = isNew || errno == EEXIST ? SystemError::None : lastSystemError();
            if (!failed(walk.error)) next = here.child(part, walk.error);
        }
        if (!next) {
            walk.isLink = here.kindOf(part) == HeldFolder::Kind::Link;
            break;
        }
        folder_ = std::move(next);
        names_.push_back(part);
    }
    walk.made = names_.size();
    return walk;
}

SystemError removeTree(const NativePath& path) {
    const std::string entry = withoutTrailingSeparators(path.str());
    struct stat status = {};
    if (::lstat(entry.c_str(), &status) != 0) return errno == ENOENT ? SystemError::None : lastSystemError();
    if (!S_ISDIR(status.st_mode)) return platform::removeFile(NativePath::fromSystem(entry));

    SystemError error = SystemError::None;
    auto top = HeldFolder::open(path, error);
    if (!top) return error;
    TreeWalk walk(std::move(*top));
    // The entries still to go at each level, and the name of the folder that the walk went into.
    struct Level {
        std::vector<DirectoryEntry> entries;
        size_t next = 0;
    };
    std::vector<Level> levels;
    const auto read = [&] {
        bool isWhole = false;
        auto entries = walk.folder().entries(isWhole);
        if (!entries || !isWhole) return errno == 0 ? SystemError::DeviceError : lastSystemError();
        levels.push_back({std::move(*entries)});
        return SystemError::None;
    };
    if (const SystemError failure = read(); failed(failure)) return failure;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            if (levels.empty()) break;
            if (const SystemError failure = walk.leave(); failed(failure)) return failure;
            const std::string& emptied = levels.back().entries[levels.back().next - 1].name;
            if (const SystemError failure = walk.folder().removeFolder(emptied); failed(failure)) return failure;
            continue;
        }
        const DirectoryEntry& next = level.entries[level.next++];
        const bool isFolder = next.type == DirectoryEntry::Type::Directory && !next.isLink;
        const SystemError failure = isFolder ? walk.enter(next.name) : walk.folder().removeFile(next.name);
        if (failed(failure)) return failure;
        if (isFolder) {
            if (const SystemError unreadable = read(); failed(unreadable)) return unreadable;
        }
    }
    // By its name, which fails if it is a link by now.
    return ::rmdir(entry.c_str()) == 0 ? SystemError::None : lastSystemError();
}

}  // namespace platform
