#include "files/cs_file_service.h"

#include <qz/core/libqz_log.h>

#include "core/directory.h"

namespace {

constexpr char kSeparator = '\\';

std::string withoutOneTrailingSeparator(const std::string& path) {
    return path.ends_with(kSeparator) ? path.substr(0, path.size() - 1) : path;
}

std::string afterLastSeparator(const std::string& path) {
    return path.substr(path.rfind(kSeparator) + 1);
}

std::vector<std::string> listEntries(const std::string& path, int type) {
    std::vector<std::string> names;
    const directory::OpenDirectory folder(directory::opendir(path.c_str()));
    if (!folder) return names;

    while (const directory::dirent* entry = directory::readdir(folder.get())) {
        const std::string_view name = entry->d_name;
        // Joined to its folder, a name with a backslash would lead somewhere else.
        const bool isUsable = name != "." && name != ".." && name.find(kSeparator) == std::string_view::npos;
        if (entry->d_type == type && isUsable) names.emplace_back(name);
    }
    return names;
}

}  // namespace

std::string CSFileService::obtainAppDataDirectory() {
    qzAssert(false);
    return {};
}

std::string CSFileService::obtainAppPreferencesDirectory() {
    qzAssert(false);
    return {};
}

std::string CSFileService::appendPathComponent(const std::string& directory, const std::string& name) {
    return withoutOneTrailingSeparator(directory) + kSeparator + name.substr(name.starts_with(kSeparator) ? 1 : 0);
}

std::string CSFileService::obtainLastPathComponent(const std::string& path) {
    return afterLastSeparator(withoutOneTrailingSeparator(path));
}

std::string CSFileService::obtainParentDirectory(const std::string& path) {
    const size_t separator = path.rfind(kSeparator);
    return separator == std::string::npos ? "" : path.substr(0, separator);
}

std::string CSFileService::obtainPathExtension(const std::string& path) {
    const std::string name = obtainLastPathComponent(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string CSFileService::obtainFileBaseName(const std::string& path) {
    const std::string name = afterLastSeparator(path);
    return name.substr(0, name.rfind('.'));
}

std::string CSFileService::obtainDirectoryName(const std::string& path) {
    return obtainLastPathComponent(path);
}

std::string CSFileService::obtainParentOfDirectory(const std::string& path) {
    return obtainParentDirectory(withoutOneTrailingSeparator(path));
}

std::vector<std::string> CSFileService::listFiles(const std::string& directory) {
    return listEntries(directory, directory::kFile);
}

std::vector<std::string> CSFileService::listDirectories(const std::string& directory) {
    return listEntries(directory, directory::kDirectory);
}
