#include "platform/loaded_modules.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <vector>

#include <link.h>

namespace platform {
namespace {

std::string pathOf(const dl_phdr_info& info) {
    // The loader gives the program itself no name.
    std::error_code ignored;
    return *info.dlpi_name ? info.dlpi_name : std::filesystem::read_symlink("/proc/self/exe", ignored).string();
}

int appendModule(dl_phdr_info* info, size_t, void* modules) noexcept {
    LoadedModule module{pathOf(*info), UINTPTR_MAX, 0};
    for (const auto& segment : std::span(info->dlpi_phdr, info->dlpi_phnum)) {
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        module.base = std::min(module.base, start);
        module.end = std::max(module.end, start + segment.p_memsz);
    }
    static_cast<std::vector<LoadedModule>*>(modules)->push_back(std::move(module));
    return 0;
}

template <class Predicate>
std::optional<LoadedModule> findModule(Predicate matches) {
    std::vector<LoadedModule> modules;
    ::dl_iterate_phdr(appendModule, &modules);
    const auto found = std::ranges::find_if(modules, matches);
    return found != modules.end() ? std::optional(*found) : std::nullopt;
}

}  // namespace

std::optional<LoadedModule> findLoadedModule(const std::string& name) {
    const std::string fileName = std::filesystem::path(name).replace_extension(".so");
    return findModule([&](const LoadedModule& module) {
        const std::string candidate = std::filesystem::path(module.path).filename();
        return candidate == fileName || candidate.starts_with(fileName + '.');
    });
}

std::optional<LoadedModule> findModuleContaining(uintptr_t address) {
    return findModule([&](const LoadedModule& module) { return module.contains(address); });
}

}  // namespace platform
