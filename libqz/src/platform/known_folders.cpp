#include "platform/known_folders.h"

#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/file_system.h"

namespace platform {
namespace {

std::optional<NativePath> folderFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? fullPath(NativePath::fromSystem(value)) : std::nullopt;
}

/// The largest settings file of the desktop that is read; one of a few lines is far smaller.
constexpr size_t kMostSettingsBytes = 64 * 1024;

/// The whole of a regular file of at most `kMostSettingsBytes`, or nothing. A FIFO, a device or
/// a file that keeps growing at that name makes no caller wait or fill its memory. A device is not
/// even opened, as opening some has effects of its own.
std::optional<std::string> smallRegularFile(const NativePath& path) {
    if (!holdsRegularFile(path)) return std::nullopt;
    File file(openWithoutWaiting(path, O_RDONLY));
    if (!file || !file.isRegular()) return std::nullopt;
    std::string content(kMostSettingsBytes + 1, '\0');
    size_t filled = 0;
    while (filled < content.size()) {
        const auto count = file.read({content.data() + filled, content.size() - filled});
        if (!count) return std::nullopt;
        if (*count == 0) break;
        filled += *count;
    }
    if (filled > kMostSettingsBytes) return std::nullopt;
    content.resize(filled);
    return content;
}

/// The value of the last line like `XDG_DOCUMENTS_DIR="$HOME/Documents"`, or an empty text.
std::string configuredDocumentsFolder(const NativePath& home) {
    constexpr std::string_view kAssignment = "XDG_DOCUMENTS_DIR=";
    const NativePath configuration = folderFromEnvironment("XDG_CONFIG_HOME").value_or(home.child(".config"));
    std::istringstream file(smallRegularFile(configuration.child("user-dirs.dirs")).value_or(""));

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
    // The desktop's own setting for documents kept in the home folder itself.
    if (configured == kHome.substr(0, kHome.size() - 1)) return *home;
    return home->child(configured.starts_with(kHome) ? configured.substr(kHome.size()) : "Documents");
}

std::optional<NativePath> executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return NativePath::fromSystem(executable.parent_path());
}

}  // namespace platform
