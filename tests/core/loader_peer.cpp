// A library that another one needs, for the loader tests.
[[gnu::visibility("default")]] int loaderPeer() {
    return 1;
}
