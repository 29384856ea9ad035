// A library that needs another one, found beside it through its run path, for the loader tests.
[[gnu::visibility("default")]] int loaderPeer();

[[gnu::visibility("default")]] int loaderModule() {
    return loaderPeer() + 1;
}
