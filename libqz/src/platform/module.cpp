#include "platform/module.h"

#include <dlfcn.h>

#include "platform/native_path.h"

namespace platform {

Module Module::load(const std::string& path) {
    Module module;
    // To dlopen an empty name means the program itself.
    if (path.empty()) return module;

    const NativePath file = path == "libcurl.dll" ? NativePath::fromSystem("libcurl.so.4") : NativePath(path);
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
