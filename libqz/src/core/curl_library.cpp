/*
 * Loads libcurl at run time and keeps its functions as one table of pointers that `curl()` hands
 * out. The load fills a local table first and publishes it only once every name has resolved and
 * libcurl's global set-up has been called. The unload goes the other way, after which a later load
 * can start afresh.
 */
#include "core/curl_library.h"

#include <utility>

#include <qz/core/libqz_loaders.h>

#include "platform/module.h"

namespace {

// A plain pointer: only the host unloads, since at exit a thread may still be inside a transfer.
platform::Module* loadedModule = nullptr;
CurlLibrary entryPoints;

// The chain stops at the first name that does not resolve and leaves `library` partly filled, so a
// caller must drop it on false.
bool resolveAll(const platform::Module& module, CurlLibrary& library) {
    // Takes the addresses of `curl_version_info` and `curl_formget`, which the table does not
    // keep; a library without them is refused all the same.
    void (*unused)() = nullptr;
    return module.resolve("curl_easy_init", library.easyInit) && module.resolve("curl_version_info", unused) &&
           module.resolve("curl_easy_setopt", library.easySetopt) &&
           module.resolve("curl_easy_perform", library.easyPerform) &&
           module.resolve("curl_easy_cleanup", library.easyCleanup) &&
           module.resolve("curl_easy_reset", library.easyReset) &&
           module.resolve("curl_easy_strerror", library.easyStrerror) &&
           module.resolve("curl_easy_getinfo", library.easyGetinfo) &&
           module.resolve("curl_formadd", library.formAdd) && module.resolve("curl_formget", unused) &&
           module.resolve("curl_formfree", library.formFree) && module.resolve("curl_mime_init", library.mimeInit) &&
           module.resolve("curl_mime_free", library.mimeFree) &&
           module.resolve("curl_mime_addpart", library.mimeAddpart) &&
           module.resolve("curl_mime_name", library.mimeName) &&
           module.resolve("curl_mime_filename", library.mimeFilename) &&
           module.resolve("curl_mime_type", library.mimeType) && module.resolve("curl_mime_data", library.mimeData) &&
           module.resolve("curl_mime_data_cb", library.mimeDataCb) &&
           module.resolve("curl_slist_append", library.slistAppend) &&
           module.resolve("curl_slist_free_all", library.slistFreeAll) &&
           module.resolve("curl_global_init", library.globalInit) &&
           module.resolve("curl_global_cleanup", library.globalCleanup) &&
           module.resolve("curl_share_init", library.shareInit) &&
           module.resolve("curl_share_setopt", library.shareSetopt) &&
           module.resolve("curl_share_cleanup", library.shareCleanup);
}

}  // namespace

const CurlLibrary& curl() {
    return entryPoints;
}

bool qzLoadCurlLibrary() {
    if (loadedModule) return true;

    platform::Module module = platform::Module::load("libcurl.dll");
    CurlLibrary library;
    if (!resolveAll(module, library)) return false;

    library.globalInit(CURL_GLOBAL_ALL);
    loadedModule = new platform::Module(std::move(module));
    entryPoints = library;
    return true;
}

void qzUnloadCurlLibrary() {
    if (!loadedModule) return;
    // Order matters: the clean-up runs through a pointer into the library, which must still be
    // loaded, and the table is emptied before the module is deleted.
    entryPoints.globalCleanup();
    entryPoints = {};
    delete std::exchange(loadedModule, nullptr);
}
