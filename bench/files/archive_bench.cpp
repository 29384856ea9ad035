#include <qz/qz.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using QZ::FileStream::OpenType;

/// Times `roundTrip` on a folder "in" of one 512 MiB file, or of many small ones.
template <class RoundTrip>
void measure(benchmark::State& state, RoundTrip roundTrip) {
    const test::TempDirectory dir;
    for (int i = 0; i < state.range(0); ++i) test::writeFile(dir / "in/" + std::to_string(i), std::string(1000, 'x'));
    if (state.range(0) == 1) std::filesystem::resize_file(dir / "in/0", 512 << 20);
    std::filesystem::create_directory(dir / "out");
    const bench::MemoryGrowth growth(state, 8);
    for (auto _ : state) {
        if (!roundTrip(dir)) state.SkipWithError("the round trip failed");
    }
}

void gnuTar(benchmark::State& state) {
    measure(state, [](const test::TempDirectory& dir) {
        return test::run({"tar", "cf", dir / "a.tar", "-C", dir.path(), "in"}).exitCode == 0 &&
               test::run({"tar", "xf", dir / "a.tar", "-C", dir / "out"}).exitCode == 0;
    });
}

void packAndExtract(benchmark::State& state) {
    const auto tar = test::own(test::app()->obtainCSArchiveServiceFactory()->create());
    const auto file = test::own(test::app()->obtainCSFileStreamFactory()->create());
    measure(state, [&](const test::TempDirectory& dir) {
        return !file->openFile(dir / "a.tar", OpenType::Write, true) &&
               !tar->addDirectory(file.get(), dir / "in", "", {}) && !file->closeFile() &&
               !file->openFile(dir / "a.tar", OpenType::Read, true, false) && !tar->extractAll(file.get(), dir / "out");
    });
    bench::compareWith(state, "gnuTar/" + std::to_string(state.range(0)), 2);
}

BENCHMARK(gnuTar)->Arg(1)->Arg(10'000)->Iterations(1)->UseRealTime();
BENCHMARK(packAndExtract)->Arg(1)->Arg(10'000)->Iterations(1)->UseRealTime();

}  // namespace
