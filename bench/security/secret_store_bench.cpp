#include <cstdlib>
#include <fstream>

#include <qz/security/ics_security_center.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/services.h"

namespace {

/// Saves one secret again and again beside the files of many others: the time is that of one save,
/// however many there are.
void saveBesideOthers(benchmark::State& state) {
    const test::TempDirectory data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const auto center = test::own(test::app()->obtainCSSecurityCenterFactory()->createCSSecurityCenter());
    if (!center->saveSecret("name", "value")) throw std::runtime_error("cannot save");
    // Stand-ins for the files of other secrets, which only their number matters for.
    for (int64_t other = 0; other < state.range(); ++other) {
        std::ofstream(data / ("libqz/credentials/" + std::to_string(other))) << "sealed";
    }

    for ([[maybe_unused]] auto pass : state) center->saveSecret("name", "value");
    if (state.range() > 1'000) bench::compareWith(state, "saveBesideOthers/1000", 1.5);
    unsetenv("XDG_DATA_HOME");
}

}  // namespace

BENCHMARK(saveBesideOthers)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
