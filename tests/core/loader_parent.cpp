// A module that needs the libraries between it and the peer, for the loader tests.
#define QZ_NEED(name) [[gnu::visibility("default")]] int name();
QZ_LOADER_NEEDS
#undef QZ_NEED

#define QZ_NEED(name) +name()
[[gnu::visibility("default")]] int loaderParent() {
    return 0 QZ_LOADER_NEEDS;
}
