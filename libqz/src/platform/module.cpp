#include "platform/module.h"

#include <cstdlib>
#include <string_view>

#include <dlfcn.h>

#include "platform/file_system.h"
#include "platform/native_path.h"

namespace platform {
namespace {

/// Whether the system's loader would open nothing but regular files for `file`: it opens what it
/// finds as it stands, and waits on a pipe for its other end without limit.
bool isSafeToOpen(const NativePath& file) {
    const std::string_view name = file.str();
    if (name.find('/') != std::string_view::npos) return holdsRegularFile(file);

    // A bare name is looked for in these folders first. The system's own hold what its installer put there.
    std::string_view folders = std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "";
    while (!folders.empty()) {
        const size_t end = std::min(folders.find_first_of(":;"), folders.size());
        const std::string_view folder = folders.substr(0, end);
        folders.remove_prefix(std::min(end + 1, folders.size()));

        const NativePath candidate =
            NativePath::fromSystem(std::string(folder.empty() ? "." : folder) + "/" + std::string(name));
        if (fileStatus(candidate)) return holdsRegularFile(candidate);
    }
    return true;
}

}  // namespace

Module Module::load(const std::string& path) {
    Module module;
    // To dlopen an empty name means the program itself.
    if (path.empty()) return module;

    const NativePath file = path == "libcurl.dll" ? NativePath::fromSystem("libcurl.so.4") : NativePath(path);
    if (!isSafeToOpen(file)) return module;
    module.handle_.reset(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    return module;
}

bool Module::unload() {
    return handle_ && ::dlclose(handle_.release()) == 0;
}

void Module::Unloader::operator()(void* handle) const {
    ::dlclose(handle);
}

void* Module::findSymbol(const char* name) const {
    return handle_ ? ::dlsym(handle_.get(), name) : nullptr;
}

}  // namespace platform
