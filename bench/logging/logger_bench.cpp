/*
 * Measures the cost of logging one line at two levels. The goals form a chain: a Normal line may
 * take at most three times as long as formatting a similar line by hand, and a Detail line at most
 * a fifth of a Normal one.
 */
#include <cstdio>
#include <ctime>

#include <qz/qz.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/services.h"

namespace {

using QZ::EventLogger::VerboseLevel;

const std::string kMessage = "the document was saved";

void formatByHand(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        timespec now{};
        timespec_get(&now, TIME_UTC);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        char line[256];
        // tm counts years from 1900 and months from 0, hence the additions; 123,456,789 ns prints
        // as .123.
        std::snprintf(line, sizeof line, "%-6d | %04d-%02d-%02d %02d:%02d:%02d.%03ld | ---------- |     | %s", 4242,
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      now.tv_nsec / 1'000'000, kMessage.c_str());
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(formatByHand);

void logAt(benchmark::State& state, VerboseLevel level) {
    // Declared before the logger, so it is destroyed after it and the folder outlives its user.
    const test::TempDirectory folder;
    const auto logger = test::own(test::app()->obtainCSEventLoggerFactory()->create());
    logger->init(folder.path(), "bench", true, true, true, nullptr);
    for ([[maybe_unused]] auto _ : state) logger->log({}, kMessage, level);
    logger->finalize();
}

void acceptedLine(benchmark::State& state) {
    bench::compareWith(state, "formatByHand", 3);
    logAt(state, VerboseLevel::Normal);
}
BENCHMARK(acceptedLine);

void filteredLine(benchmark::State& state) {
    bench::compareWith(state, "acceptedLine", 0.2);
    logAt(state, VerboseLevel::Detail);
}
BENCHMARK(filteredLine);

}  // namespace
