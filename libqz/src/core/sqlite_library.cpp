#include <utility>

#include <qz/core/libqz_loaders.h>

#include "core/own.h"
#include "platform/module.h"

#define QZ_DEFINE_POINTER(name, type) std::add_pointer_t<type> qzSQLite3##name = nullptr;
QZ_FOR_EACH_SQLITE3_ENTRY_POINT(QZ_DEFINE_POINTER)

namespace {

// A plain pointer: only the host unloads, since its own static objects may use the database at exit.
platform::Module* loadedModule = nullptr;
int loadCount = 0;

/// An empty module clears every pointer.
void resolveAll(const platform::Module& module) {
#define QZ_RESOLVE_POINTER(name, type) module.resolve("sqlite3" #name, qzSQLite3##name);
    QZ_FOR_EACH_SQLITE3_ENTRY_POINT(QZ_RESOLVE_POINTER)
}

}  // namespace

bool qzLoadSQLite3Library(const char* path) {
    if (!loadedModule) {
        platform::Module module = platform::Module::load(path ? path : "");
        if (!module) return false;
        resolveAll(module);
        loadedModule = new platform::Module(std::move(module));
    }
    ++loadCount;
    return true;
}

int qzUnloadSQLite3Library() {
    if (!loadedModule) return 0;
    if (--loadCount > 0) return loadCount;

    resolveAll(platform::Module());
    return own(std::exchange(loadedModule, nullptr))->unload() ? 1 : 0;
}

bool qzIsSQLite3LibraryLoaded() {
    return loadedModule != nullptr;
}
