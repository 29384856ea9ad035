#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/directory_reader.h"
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
