#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kLongPathPrefix = R"(\\?\)";
inline constexpr std::string_view kLongNetworkPathPrefix = R"(\\?\UNC\)";

/// A path as the operating system and the dependencies want it.
///
/// Hosts may write a path with either separator and with the long-path prefix. Every such path is
/// translated here, once, on its way down; a function of this layer takes a NativePath so that it
/// cannot be forgotten. The system's own names may hold a backslash, and are never translated.
class NativePath {
public:
    /// Translates a host's path. Implicit, so that services hand over what they were given.
    NativePath(const std::string& hostPath);

    /// Wraps a path that the system reported, as it stands.
    static NativePath fromSystem(std::string path);

    /// The entry of this folder whose name the system reported as `entryName`.
    NativePath child(std::string_view entryName) const;

    /// The folder that holds this path, by its text alone: "." for a bare name.
    NativePath parent() const;

    /// The last component, ignoring trailing separators.
    std::string name() const;

    /// This path written with backslashes, as the library hands paths out. Nothing when one of its
    /// names holds a backslash, since the result would lead somewhere else.
    std::optional<std::string> toHostPath() const;

    const std::string& str() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    NativePath() = default;

    std::string path_;
};

/// The path made absolute, with "." and ".." resolved by its text; it need not exist.
/// Nothing for an empty path, or when the current folder is gone.
std::optional<NativePath> fullPath(const NativePath& path);

}  // namespace platform
