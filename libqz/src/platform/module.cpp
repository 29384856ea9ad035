#include "platform/module.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include "platform/file_system.h"
#include "platform/native_path.h"

namespace platform {
namespace {

/// The folders in which the loader looks for a bare name that this library asks for, in its order:
/// LD_LIBRARY_PATH as the process started with it, this library's run path, the system's folders.
std::vector<std::string> searchedFolders() {
    Dl_info symbol = {};
    void* self = nullptr;  // This library's own link map, which the loader takes for a handle.
    Dl_serinfo size = {};
    if (::dladdr1(reinterpret_cast<void*>(&searchedFolders), &symbol, &self, RTLD_DL_LINKMAP) == 0 || !self ||
        ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) {
        return {};
    }
    std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* const list = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *list = size;
    if (::dlinfo(self, RTLD_DI_SERINFO, list) != 0) return {};

    std::vector<std::string> folders;
    for (unsigned int i = 0; i < list->dls_cnt; ++i) folders.emplace_back(list->dls_serpath[i].dls_name);
    return folders;
}

/// The subfolders of `folder` that the loader tries before it: one for each level of the processor
/// that it knows, and in older loaders also chains of feature and platform names.
std::vector<std::filesystem::path> featureFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "glibc-hwcaps", error)) {
        found.push_back(entry.path());
    }

    const char* const platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
    const std::string_view names[] = {"tls", "haswell", "xeon_phi", "avx512_1", platform ? platform : "x86_64"};
    std::vector<std::pair<std::filesystem::path, int>> pending{{folder, 0}};
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (depth == 3) continue;
        for (const std::string_view name : names) {
            if (!std::filesystem::is_directory(at / name, error)) continue;
            found.push_back(at / name);
            pending.emplace_back(at / name, depth + 1);
        }
    }
    return found;
}

/// Whether the system's loader would open nothing but regular files for `file`: it opens what it
/// finds as it stands, and waits on a pipe for its other end without limit.
bool isSafeToOpen(const NativePath& file) {
    const std::string_view name = file.str();
    if (name.find('/') != std::string_view::npos) return holdsRegularFile(file);

    // The system's cache of libraries holds only what its installer put in place.
    const auto holdsOther = [&](const std::filesystem::path& folder) {
        const NativePath candidate = NativePath::fromSystem((folder / name).string());
        return fileStatus(candidate) && !holdsRegularFile(candidate);
    };
    for (const std::string& folder : searchedFolders()) {
        if (holdsOther(folder)) return false;
        for (const auto& subfolder : featureFolders(folder)) {
            if (holdsOther(subfolder)) return false;
        }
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
