// However a stream is cut into chunks, it gives the same events.

#include <cstdint>
#include <cstdlib>
#include <tuple>

#include "rest/event_stream_parser.h"

namespace {

using Events = std::vector<std::tuple<std::string, std::string, std::string, bool>>;

Events parse(std::string_view stream, size_t chunkSize) {
    Events events;
    EventStreamParser parser([&](const STRestStreamEvent& event) {
        // An event without data is accepted only when it is marked done.
        if (event.data.empty() && !event.done) std::abort();
        if ((event.event + event.id).find('\n') != std::string::npos) std::abort();
        events.emplace_back(event.event, event.data, event.id, event.done);
    });
    // A chunk size of zero would loop forever on a non-empty stream. An empty input does pass
    // zero, but then the body never runs.
    for (size_t start = 0; start < stream.size(); start += chunkSize) parser.feed(stream.substr(start, chunkSize));
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    const Events whole = parse(stream, size);
    // One-byte chunks cut the stream at every position; the other size ranges from 2 to 30, so 100
    // bytes give 2 + 13 = 15.
    if (parse(stream, 1) != whole || parse(stream, 2 + size % 29) != whole) std::abort();
    return 0;
}
