#include "platform/native_path.h"

#include <algorithm>
#include <filesystem>

namespace platform {
namespace {

/// Keeps the root's own separator.
std::string_view withoutTrailingSeparators(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

NativePath::NativePath(const std::string& hostPath) : path_(hostPath) {
    if (path_.starts_with(kLongNetworkPathPrefix)) {
        path_.replace(0, kLongNetworkPathPrefix.size(), "//");
    } else if (path_.starts_with(kLongPathPrefix)) {
        path_.erase(0, kLongPathPrefix.size());
    }
    std::ranges::replace(path_, '\\', '/');
}

NativePath NativePath::fromSystem(std::string path) {
    NativePath result;
    result.path_ = std::move(path);
    return result;
}

NativePath NativePath::child(std::string_view entryName) const {
    std::string path = path_;
    if (!path.empty() && path.back() != '/') path += '/';
    path += entryName;
    return fromSystem(std::move(path));
}

NativePath NativePath::parent() const {
    const std::string_view path = withoutTrailingSeparators(path_);
    const size_t separator = path.rfind('/');
    if (separator == std::string_view::npos) return fromSystem(".");
    return fromSystem(std::string(withoutTrailingSeparators(path.substr(0, separator + 1))));
}

std::string NativePath::name() const {
    const std::string_view path = withoutTrailingSeparators(path_);
    return std::string(path.substr(path.rfind('/') + 1));
}

std::optional<std::string> NativePath::toHostPath() const {
    if (path_.find('\\') != std::string::npos) return std::nullopt;
    std::string path = path_;
    std::ranges::replace(path, '/', '\\');
    return path;
}

std::optional<NativePath> fullPath(const NativePath& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path.str(), error);
    if (error) return std::nullopt;

    std::string full = absolute.lexically_normal().string();
    // Exactly two leading separators mark a network path, and stay.
    const bool isNetworkPath = path.str().starts_with("//") && !path.str().starts_with("///");
    if (isNetworkPath && !full.starts_with("//")) full.insert(0, 1, '/');
    return NativePath::fromSystem(std::move(full));
}

}  // namespace platform
