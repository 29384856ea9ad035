#include <qz/core/libqz_tools_text.h>

#include "support/bench.h"

namespace {

/// Ten times the pieces may take at most fifteen times as long: the joining is linear.
void concatURL(benchmark::State& state) {
    if (state.range() > 10'000) bench::compareWith(state, "concatURL/10000", 15);
    const std::vector<std::string> pieces(static_cast<size_t>(state.range()), "segment/");
    for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(qzConcatURL(pieces));
}
BENCHMARK(concatURL)->Arg(10'000)->Arg(100'000);

}  // namespace
