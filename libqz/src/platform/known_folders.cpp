#include "platform/known_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

std::optional<NativePath> folderFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? fullPath(NativePath::fromSystem(value)) : std::nullopt;
}

/// The value of the last line like `XDG_DOCUMENTS_DIR="$HOME/Documents"`, or an empty text.
std::string configuredDocumentsFolder(const NativePath& home) {
    constexpr std::string_view kAssignment = "XDG_DOCUMENTS_DIR=";
    const NativePath configuration = folderFromEnvironment("XDG_CONFIG_HOME").value_or(home.child(".config"));
    std::ifstream file(configuration.child("user-dirs.dirs").str());

    std::string value;
    for (std::string line; std::getline(file >> std::ws, line);) {
        if (line.starts_with(kAssignment)) std::istringstream(line.substr(kAssignment.size())) >> std::quoted(value);
    }
    return value;
}

}  // namespace

std::optional<NativePath> tempFolder() {
    return folderFromEnvironment("TMPDIR").value_or(NativePath::fromSystem("/tmp"));
}

std::optional<NativePath> homeFolder() {
    if (auto home = folderFromEnvironment("HOME")) return home;

    passwd account{};
    passwd* found = nullptr;
    char texts[16 * 1024];
    ::getpwuid_r(::getuid(), &account, texts, sizeof texts, &found);
    return found ? fullPath(NativePath::fromSystem(found->pw_dir)) : std::nullopt;
}

std::optional<NativePath> documentsFolder() {
    constexpr std::string_view kHome = "$HOME/";
    const auto home = homeFolder();
    if (!home) return std::nullopt;

    const std::string configured = configuredDocumentsFolder(*home);
    if (configured.starts_with('/')) return NativePath::fromSystem(configured);
    return home->child(configured.starts_with(kHome) ? configured.substr(kHome.size()) : "Documents");
}

std::optional<NativePath> executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return NativePath::fromSystem(executable.parent_path());
}

}  // namespace platform
