// Creating, removing and copying whole folders.

#include "core/errors.h"
#include "files/cs_file_service_win.h"

using platform::DirectoryEntry;
using platform::DirectoryReader;
using platform::SystemError;

namespace {

/// The entries of a folder that a walk deals with: files, folders and links to anything, and on
/// request devices, FIFOs and sockets too. They are read whole before the walk goes deeper, so that
/// a deep tree costs no descriptor per level. Nothing when the folder cannot be opened; `isWhole` is
/// false when the reading ended early.
std::optional<std::vector<DirectoryEntry>> entriesToWalk(const platform::NativePath& folder, bool& isWhole,
                                                         bool withDevices = false) {
    auto reader = DirectoryReader::open(folder);
    isWhole = reader.has_value();
    if (!reader) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    while (auto entry = reader->next()) {
        const bool isDevice = entry->type == DirectoryEntry::Type::Device && !entry->isLink;
        if ((withDevices || !isDevice) && entry->name != "." && entry->name != "..")
            entries.push_back(std::move(*entry));
    }
    isWhole = !reader->hasFailed();
    return entries;
}

bool isRealDirectory(const DirectoryEntry& entry) {
    return entry.type == DirectoryEntry::Type::Directory && !entry.isLink;
}

/// Copies a file or a link. A link in the way is replaced, never written through.
SystemError copyLeaf(const DirectoryEntry& entry, const platform::NativePath& source,
                     const platform::NativePath& destination, bool overwrite) {
    if (overwrite && entry.isLink && !platform::isLink(destination) && platform::isSameFile(source, destination)) {
        return SystemError::SharingViolation;  // The link would take the place of its own target.
    }
    // If the removal fails, so does the copy.
    const bool makesRoom = overwrite && (entry.isLink || platform::isLink(destination));
    if (makesRoom) platform::removeFile(destination);
    if (entry.isLink) return platform::copyLink(source, destination);
    return platform::copyFile(source, destination, overwrite && !makesRoom);
}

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

int CSFileService_WIN::removeEntries(const Location& folder) {
    bool isWhole = false;
    const auto entries = entriesToWalk(folder.native, isWhole, true);
    if (!entries) return report("remove_directory", "9014", "Error reading directory.\r\n" + folder.shown);

    // Whatever is no folder goes as a file, or the folder could not go.
    for (const DirectoryEntry& entry : *entries) {
        const Location child = folder.child(entry.name);
        if (const int error = isRealDirectory(entry) ? removeDirectoryAt(child, true) : removeFileAt(child)) {
            return error;
        }
    }
    return 0;
}

int CSFileService_WIN::copyDirectory(const std::string& source, const std::string& destination, bool overwrite) {
    const Location from(source);
    const Location to(destination);
    if (destination.empty() || platform::isWithin(to.native, from.native)) {
        return reportCopyFailure("1:" + toDecimal(SystemError::InvalidParameter), from, to);
    }
    return copyTree(from, to, overwrite);
}

int CSFileService_WIN::copyTree(const Location& source, const Location& destination, bool overwrite) {
    if (const int error = createDirectoryAt(destination)) return error;

    std::vector<int> errors;
    bool isWhole = false;
    for (const DirectoryEntry& entry : entriesToWalk(source.native, isWhole).value_or(std::vector<DirectoryEntry>())) {
        const int error = copyEntry(entry, source, destination, overwrite);
        if (error != 0 && !overwrite) return error;
        if (error != 0) errors.push_back(error);
    }
    if (!isWhole) {
        errors.push_back(report("copy_directory:2", "9014",
                                "Error reading directory.\r\n" + source.shown + "\r\n" + destination.shown));
    }

    if (errors.size() <= 1) return errors.empty() ? 0 : errors.front();
    for (const int error : errors) ignoreError(app_, error);
    return reportCopyFailure("3", source, destination);
}

int CSFileService_WIN::copyEntry(const DirectoryEntry& entry, const Location& source, const Location& destination,
                                 bool overwrite) {
    const Location from = source.child(entry.name);
    const Location to = destination.child(entry.name);
    if (isRealDirectory(entry) && !platform::isLink(to.native)) return copyTree(from, to, overwrite);

    const SystemError error =
        isRealDirectory(entry) ? SystemError::FileExists : copyLeaf(entry, from.native, to.native, overwrite);
    return failed(error) ? reportCopyFailure("1:" + toDecimal(error), source, destination) : 0;
}

int CSFileService_WIN::reportCopyFailure(const std::string& step, const Location& source, const Location& destination) {
    return report("copy_directory:" + step, "9013",
                  "Error copying directory files.\r\n" + source.shown + "\r\n" + destination.shown);
}
