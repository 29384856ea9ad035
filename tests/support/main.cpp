#include <cstdlib>

#include <gmock/gmock.h>

#include "support/files.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);

    // No test may touch the user's own secret store.
    const test::TempDirectory data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // The library reports less under CI, and the tests must behave the same everywhere.
    unsetenv("CI");
    // Every peer is on loopback, and a proxy of the machine must not stand in between.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(name);
    }

    return RUN_ALL_TESTS();
}
