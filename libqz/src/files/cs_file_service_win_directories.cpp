// Creating, removing and copying whole folders.

#include "core/errors.h"
#include "files/cs_file_service_win.h"
#include "platform/tree_walk.h"

using platform::DirectoryEntry;
using platform::SystemError;

namespace {

bool isRealDirectory(const DirectoryEntry& entry) {
    return entry.type == DirectoryEntry::Type::Directory && !entry.isLink;
}

/// The path of where a walk stands, as messages show it.
class Trail {
public:
    explicit Trail(std::string top) : shown_(std::move(top)) {}

    const std::string& shown() const { return shown_; }
    std::string child(const std::string& name) const { return shown_ + '\\' + name; }
    void enter(const std::string& name) {
        lengths_.push_back(shown_.size());
        shown_ += '\\' + name;
    }
    void leave() {
        shown_.resize(lengths_.back());
        lengths_.pop_back();
    }

private:
    std::string shown_;
    std::vector<size_t> lengths_;
};

/// The entries of one folder of a walk, read whole before the walk goes deeper, and how far the walk
/// has come through them.
struct Level {
    std::vector<DirectoryEntry> entries;
    bool isWhole = false;
    size_t next = 0;
    std::vector<int> errors;  ///< Those of a copy that goes on after a failure.

    /// Reads the folder that `walk` stands in. A copy skips devices, FIFOs and sockets; a removal
    /// takes them too.
    static Level of(const platform::HeldFolder& folder, bool withDevices) {
        Level level;
        auto entries = folder.entries(level.isWhole);
        if (!entries) return level;
        for (DirectoryEntry& entry : *entries) {
            const bool isDevice = entry.type == DirectoryEntry::Type::Device && !entry.isLink;
            if (withDevices || !isDevice) level.entries.push_back(std::move(entry));
        }
        return level;
    }
    /// The name of the entry that the walk went down into.
    const std::string& current() const { return entries[next - 1].name; }
};

}  // namespace

CSFileService_WIN::Location CSFileService_WIN::Location::child(const std::string& name) const {
    Location result = *this;
    result.shown += '\\' + name;
    result.native = native.child(name);
    return result;
}

CSFileService_WIN::Location CSFileService_WIN::Location::parent() const {
    const size_t separator = shown.find_last_of("\\/");
    Location result(separator == std::string::npos ? "" : shown.substr(0, separator));
    result.native = native.str().ends_with('/') ? result.native : native.parent();
    return result;
}

int CSFileService_WIN::createDirectoryAt(const Location& folder) {
    if (folder.shown.empty()) return 0;
    if (const auto status = platform::fileStatus(folder.native)) {
        if (status->isDirectory) return 0;
        return report("create_directory", "9018", "Error creating directory. Directory is a file.\r\n" + folder.shown);
    }

    // Each missing parent costs a level of recursion: past the system's limit on a path's length, none
    // of them could be made anyway.
    if (platform::isTooLong(folder.native)) {
        return report("create_directory", SystemError::NameTooLong, "9011",
                      "Error creating directory.\r\n" + folder.shown);
    }
    // Without its parent this folder fails in turn, and that is the failure to hand out.
    ignoreError(app_, createDirectoryAt(folder.parent()));
    const SystemError error = platform::createDirectory(folder.native);
    if (!failed(error)) return 0;
    return report("create_directory", error, "9011", "Error creating directory.\r\n" + folder.shown);
}

int CSFileService_WIN::removeDirectory(const std::string& path, bool recursive) {
    return removeDirectoryAt(Location(path), recursive);
}

int CSFileService_WIN::removeDirectoryAt(const Location& folder, bool recursive) {
    const int result = recursive && !platform::isLink(folder.native) ? removeEntries(folder) : 0;
    const SystemError error = platform::removeDirectory(folder.native);
    if (!failed(error)) return result;
    return report("remove_directory", error, "9012", "Error removing directory.\r\n" + folder.shown);
}

/// The walk holds the folder that it stands in, and acts on each entry relative to it: a folder
/// swapped for a link meanwhile is refused, and nothing outside the tree is touched.
int CSFileService_WIN::removeEntries(const Location& folder) {
    SystemError error = SystemError::None;
    auto top = platform::HeldFolder::open(folder.native, error);
    if (!top) return report("remove_directory", "9014", "Error reading directory.\r\n" + folder.shown);
    platform::TreeWalk walk(std::move(*top));
    Trail trail(folder.shown);
    std::vector<Level> levels{Level::of(walk.folder(), true)};
    const auto removeFolder = [&](const std::string& name) {
        const SystemError refused = walk.folder().removeFolder(name);
        return failed(refused)
                   ? report("remove_directory", refused, "9012", "Error removing directory.\r\n" + trail.shown())
                   : 0;
    };

    // The first failure stops the walk; each folder above it then fails in turn, as it is not empty.
    int result = 0;
    while (true) {
        Level& level = levels.back();
        if (result == 0 && level.next < level.entries.size()) {
            const DirectoryEntry& entry = level.entries[level.next++];
            // Whatever is no folder goes as a file, or the folder could not go.
            if (!isRealDirectory(entry)) {
                if (failed(walk.folder().removeFile(entry.name))) {
                    result = report("remove_file:-1", "9009", "Error deleting file.\r\n" + trail.child(entry.name));
                }
                continue;
            }
            trail.enter(entry.name);
            if (failed(walk.enter(entry.name))) {
                ignoreError(app_, report("remove_directory", "9014", "Error reading directory.\r\n" + trail.shown()));
                result = removeFolder(entry.name);
                trail.leave();
                continue;
            }
            levels.push_back(Level::of(walk.folder(), true));
            continue;
        }
        levels.pop_back();
        if (levels.empty()) return result;
        if (const SystemError lost = walk.leave(); failed(lost)) {
            return report("remove_directory", lost, "9012", "Error removing directory.\r\n" + trail.shown());
        }
        if (const int refused = removeFolder(levels.back().current())) result = refused;
        trail.leave();
    }
}

int CSFileService_WIN::copyDirectory(const std::string& source, const std::string& destination, bool overwrite) {
    const Location from(source);
    const Location to(destination);
    if (destination.empty() || platform::isWithin(to.native, from.native)) {
        return reportCopyFailure("1:" + toDecimal(SystemError::InvalidParameter), from, to);
    }
    return copyTree(from, to, overwrite);
}

/// Walks both trees by what it opened, as `removeEntries` does. A link in the destination where the
/// source has a folder is an error, and is never written through.
int CSFileService_WIN::copyTree(const Location& source, const Location& destination, bool overwrite) {
    using Kind = platform::HeldFolder::Kind;
    if (const int error = createDirectoryAt(destination)) return error;
    SystemError error = SystemError::None;
    auto sourceTop = platform::HeldFolder::open(source.native, error, true);
    if (!sourceTop) {
        return report("copy_directory:2", "9014",
                      "Error reading directory.\r\n" + source.shown + "\r\n" + destination.shown);
    }
    auto destinationTop = platform::HeldFolder::open(destination.native, error, true);
    if (!destinationTop) return reportCopyFailure("1:" + toDecimal(error), source, destination);

    platform::TreeWalk from(std::move(*sourceTop));
    platform::TreeWalk to(std::move(*destinationTop));
    Trail fromTrail(source.shown);
    Trail toTrail(destination.shown);
    const auto failure = [&](const std::string& step) {
        return reportCopyFailure(step, Location(fromTrail.shown()), Location(toTrail.shown()));
    };
    const auto unreadable = [&](const std::string& sourceShown, const std::string& destinationShown) {
        return report("copy_directory:2", "9014",
                      "Error reading directory.\r\n" + sourceShown + "\r\n" + destinationShown);
    };
    // Goes down into the folder `name` on both sides; false, with the failure's id, when it cannot.
    bool isLost = false;
    const auto descend = [&](const std::string& name, int& result) {
        const auto kind = to.folder().kindOf(name);
        if (kind == Kind::Link) {
            result = failure("1:" + toDecimal(SystemError::FileExists));
        } else if (kind == Kind::Other) {
            result = report("create_directory", "9018",
                            "Error creating directory. Directory is a file.\r\n" + toTrail.child(name));
        } else if (const SystemError made = to.folder().createFolder(name); failed(made)) {
            result = report("create_directory", made, "9011", "Error creating directory.\r\n" + toTrail.child(name));
        } else if (failed(from.enter(name))) {
            result = unreadable(fromTrail.child(name), toTrail.child(name));
        } else if (const SystemError refused = to.enter(name); failed(refused)) {
            result = failure("1:" + toDecimal(refused));
            isLost = failed(from.leave());
        } else {
            fromTrail.enter(name);
            toTrail.enter(name);
            return true;
        }
        return false;
    };

    std::vector<Level> levels{Level::of(from.folder(), false)};
    while (true) {
        Level& level = levels.back();
        if (level.next < level.entries.size()) {
            const DirectoryEntry& entry = level.entries[level.next++];
            int result = 0;
            if (isRealDirectory(entry)) {
                if (descend(entry.name, result)) {
                    levels.push_back(Level::of(from.folder(), false));
                    continue;
                }
            } else if (const SystemError copied =
                           platform::copyEntry(from.folder(), to.folder(), entry.name, entry.isLink, overwrite);
                       failed(copied)) {
                result = failure("1:" + toDecimal(copied));
            }
            if (isLost || (result != 0 && !overwrite)) return result;
            if (result != 0) level.errors.push_back(result);
            continue;
        }

        if (!level.isWhole) level.errors.push_back(unreadable(fromTrail.shown(), toTrail.shown()));
        int result = level.errors.size() == 1 ? level.errors.front() : 0;
        if (level.errors.size() > 1) {
            for (const int combined : level.errors) ignoreError(app_, combined);
            result = failure("3");
        }
        levels.pop_back();
        if (levels.empty()) return result;
        for (platform::TreeWalk* walk : {&from, &to}) {
            if (const SystemError lost = walk->leave(); failed(lost)) return failure("1:" + toDecimal(lost));
        }
        fromTrail.leave();
        toTrail.leave();
        if (result != 0 && !overwrite) return result;
        if (result != 0) levels.back().errors.push_back(result);
    }
}

int CSFileService_WIN::reportCopyFailure(const std::string& step, const Location& source, const Location& destination) {
    return report("copy_directory:" + step, "9013",
                  "Error copying directory files.\r\n" + source.shown + "\r\n" + destination.shown);
}
