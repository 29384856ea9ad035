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

    return RUN_ALL_TESTS();
}
