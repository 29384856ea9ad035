#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/directory_reader.h"
#include "platform/file.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"

namespace platform {

/// A folder held by what was opened, and not by its name: whatever is done through it stays in it,
/// even when its name, or that of a folder above it, comes to lead somewhere else meanwhile.
class HeldFolder {
public:
    /// Opens the folder at `path`. Unless `followsLink`, a symbolic link in place of its last part is
    /// refused, also with a separator behind it.
    static std::optional<HeldFolder> open(const NativePath& path, SystemError& error, bool followsLink = false);

    /// The folder `name` in this one. A link, or anything else that is no folder, is refused: a folder
    /// that was swapped for a link after it was listed is an error, and never a way out.
    std::optional<HeldFolder> child(const std::string& name, SystemError& error) const;

    /// The folder that holds this one now, through "..".
    std::optional<HeldFolder> parent(SystemError& error) const;

    /// The folder `parts[0]/parts[1]/...` below this one, reached in one call to the system: a link
    /// anywhere on the way is refused. Nothing also where the system cannot do that in one call.
    std::optional<HeldFolder> below(std::span<const std::string> parts, SystemError& error) const;

    /// The entries besides "." and "..", read whole. Nothing when the folder cannot be read;
    /// `isWhole` is false when the reading ended early.
    std::optional<std::vector<DirectoryEntry>> entries(bool& isWhole) const;

    const FileIdentity& identity() const { return identity_; }
    /// For this layer's own sources: stays this object's.
    int descriptor() const { return folder_.get(); }

    /// Of a link, the link itself. A name that is a folder now fails.
    SystemError removeFile(const std::string& name) const;
    /// An empty folder; a name that is a link now fails.
    SystemError removeFolder(const std::string& name) const;
    /// Creates the folder `name`; one that exists is success.
    SystemError createFolder(const std::string& name) const;

    /// Opens the file `name` for reading without waiting on a FIFO; a link there is followed only when
    /// `followsLink`. Whether what was opened is a regular file is the caller's to ask.
    File openFile(const std::string& name, bool followsLink, SystemError& error) const;
    /// Opens the regular file `name` for writing from its start: creates it, or empties the one there.
    /// A link there is refused, never written through, and so is anything but a regular file.
    File createFile(const std::string& name, SystemError& error) const;

    /// What `name` is here, without following a link: nothing when it does not exist.
    enum class Kind { Folder, Link, Other };
    std::optional<Kind> kindOf(const std::string& name) const;

private:
    HeldFolder(FileDescriptor folder, FileIdentity identity) : folder_(std::move(folder)), identity_(identity) {}
    static std::optional<HeldFolder> adopt(FileDescriptor folder, SystemError& error);

    FileDescriptor folder_;
    FileIdentity identity_;
};

/// Where a walk down a tree stands. It holds only the folder that it stands in, so that a deep tree
/// costs no descriptor per level: going up reopens the parent through "..", and fails with
/// `PathNotFound` when that is not the folder that the walk came down from, as when a folder of the
/// walk was moved meanwhile.
class TreeWalk {
public:
    explicit TreeWalk(HeldFolder top) : folder_(std::move(top)) {}

    const HeldFolder& folder() const { return folder_; }
    size_t depth() const { return above_.size(); }

    /// Goes down into the folder `name`; see `HeldFolder::child`.
    SystemError enter(const std::string& name);
    /// Goes back up one level.
    SystemError leave();

private:
    HeldFolder folder_;
    std::vector<FileIdentity> above_;
};

/// How far `FolderMaker::walkTo` came.
struct FolderWalk {
    SystemError error = SystemError::None;
    size_t made = 0;      ///< How many of the parts are folders now.
    bool isLink = false;  ///< Whether the walk stopped at a symbolic link in place of the next part.
};

/// Makes folders below a root, one path after another, and stands in the last one that it reached,
/// for a writer to act on what was made and not on a name. It follows no link below the root: a
/// folder swapped for a link is an error, never a way out. It holds only the root and the folder it
/// stands in. A path that goes on below the last one starts where that one ended, so the entries of
/// one folder cost no walk each; another goes down from the root, through the folders that exist in
/// one call to the system, so a deep tree costs neither a descriptor nor a call per level.
class FolderMaker {
public:
    explicit FolderMaker(HeldFolder root) : root_(std::move(root)) {}

    /// Goes to the folder `root/parts[0]/parts[1]/...`, creating each missing level in turn.
    FolderWalk walkTo(std::span<const std::string> parts);

    /// Where the last walk ended: the last part that it reached, or the root.
    const HeldFolder& folder() const { return folder_ ? *folder_ : root_; }

private:
    HeldFolder root_;
    std::optional<HeldFolder> folder_;
    std::vector<std::string> names_;  ///< Of the levels from the root down to `folder_`.
};

/// Copies the file or the link `name` of `source` to the same name in `destination`, with the rules
/// of `copyFile` and `copyLink`. A link in the way is replaced, never written through; a file of
/// `source` that turned into a link after it was listed fails.
SystemError copyEntry(const HeldFolder& source, const HeldFolder& destination, const std::string& name, bool isLink,
                      bool overwrite);

/// Removes a folder and all it holds, walking by descriptors, or a file or link. A path that leads
/// nowhere is success. A folder inside that turns into a link during the walk stops it with an
/// error: the link goes, never what it leads to.
SystemError removeTree(const NativePath& path);

}  // namespace platform
