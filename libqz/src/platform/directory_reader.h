#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/native_path.h"

namespace platform {

struct DirectoryEntry {
    enum class Type { File, Directory, Device };

    std::string name;  ///< As the system reports it: join it with NativePath::child.
    Type type;         ///< For a symbolic link, its target's; a broken link is a file.
    bool isLink;
};

/// Reads the entries of one folder, "." and ".." among them, in the system's order.
class DirectoryReader {
public:
    /// Nothing when the path is not a folder that can be read.
    static std::optional<DirectoryReader> open(const NativePath& path);
    /// Reads the folder that the descriptor `folder` holds, from its start. The descriptor stays the
    /// caller's.
    static std::optional<DirectoryReader> openIn(int folder);

    /// Nothing at the end, after a failure, and from then on.
    std::optional<DirectoryEntry> next();

    /// Whether the reading ended before the last entry.
    bool hasFailed() const { return hasFailed_; }

private:
    struct Closer {
        void operator()(void* stream) const;
    };

    explicit DirectoryReader(void* stream) : stream_(stream) {}

    std::unique_ptr<void, Closer> stream_;
    bool hasFailed_ = false;
};

}  // namespace platform
