#pragma once

#include <memory>
#include <string>

namespace platform {

/// A shared library loaded at run time. Destroying the object unloads it.
class Module {
public:
    Module() = default;

    /// Loads a host's path, or a bare name by the system's search. "libcurl.dll" means the system's
    /// libcurl. The result is empty when nothing could be loaded.
    static Module load(const std::string& path);

    explicit operator bool() const { return handle_ != nullptr; }

    /// Points `function` at the entry point, or at null; returns whether the module has it.
    template <class Function>
    bool resolve(const char* name, Function*& function) const {
        function = reinterpret_cast<Function*>(findSymbol(name));
        return function != nullptr;
    }

    /// False when the system refused, or nothing was loaded.
    bool unload();

private:
    struct Unloader {
        void operator()(void* handle) const;
    };

    void* findSymbol(const char* name) const;

    std::unique_ptr<void, Unloader> handle_;
};

}  // namespace platform
