#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// The program, or a shared library that it has loaded.
struct LoadedModule {
    std::string path;
    uintptr_t base;
    uintptr_t end;

    bool contains(uintptr_t address) const { return base < address && address < end; }
};

/// Finds a module by its Windows name, without loading it: "libtq.dll" means libtq.so.
std::optional<LoadedModule> findLoadedModule(const std::string& name);

std::optional<LoadedModule> findModuleContaining(uintptr_t address);

}  // namespace platform
