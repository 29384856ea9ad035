// A library between a module and the peer that it needs, for the loader tests.
[[gnu::visibility("default")]] int loaderPeer();

[[gnu::visibility("default")]] int QZ_LOADER_LINK() {
    return loaderPeer() + 1;
}
