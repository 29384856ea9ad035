/*
 * Feeds a single string of many events to a fresh parser in each pass and reports an error when
 * the callback count is off. The larger run is held to 13 times the time of the smaller for ten
 * times the events.
 */
#include "rest/event_stream_parser.h"
#include "support/bench.h"

namespace {

void parseOneChunk(benchmark::State& state, int events) {
    std::string chunk;
    for (int index = 0; index < events; ++index) chunk += "event: delta\ndata: {\"text\":\"a few more words\"}\n\n";

    for (auto _ : state) {
        int delivered = 0;
        EventStreamParser([&](const STRestStreamEvent&) { ++delivered; }).feed(chunk);
        if (delivered != events) state.SkipWithError("events were lost");
    }
}

void TenThousandEvents(benchmark::State& state) {
    parseOneChunk(state, 10'000);
}
BENCHMARK(TenThousandEvents);

void HundredThousandEvents(benchmark::State& state) {
    parseOneChunk(state, 100'000);
    bench::compareWith(state, "TenThousandEvents", 13);
}
BENCHMARK(HundredThousandEvents);

}  // namespace
