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

/// A needle that almost matches at every position of the text, which a plain search compares whole
/// at each one. Ten times the text and the needle may take at most fifteen times as long.
void replaceNearMatches(benchmark::State& state) {
    if (state.range() > 20'000) bench::compareWith(state, "replaceNearMatches/20000", 15);
    const auto size = static_cast<size_t>(state.range());
    const std::string text(size, 'a');
    const std::string needle = std::string(size / 10, 'a') + 'b';
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(qzReplaceString(text, needle, ""));
        benchmark::DoNotOptimize(qzContainStringCI(text, needle));
    }
}
BENCHMARK(replaceNearMatches)->Arg(20'000)->Arg(200'000);

}  // namespace
