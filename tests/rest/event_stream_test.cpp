#include <gtest/gtest.h>

#include "rest/event_stream_parser.h"

namespace {

using Events = std::vector<std::string>;

/// Each event as "type|id|data", with a final "!" when it is the last.
Events parse(std::initializer_list<std::string_view> chunks) {
    Events events;
    EventStreamParser parser([&](const STRestStreamEvent& event) {
        events.push_back(event.event + '|' + event.id + '|' + event.data + (event.done ? "!" : ""));
    });
    for (const std::string_view chunk : chunks) parser.feed(chunk);
    return events;
}

TEST(EventStream, GivesTheSameEventsWhereverItIsCut) {
    const std::pair<std::string_view, Events> cases[] = {
        {"event: delta\nid: 7\ndata: caf\xC3\xA9\n\ndata: next\n\n", {"delta|7|caf\xC3\xA9", "||next"}},
        {"data: one\r\ndata: two\r\n\r\n", {"||one\ntwo"}},
        {"data: a\rb\r\r\n\n", {"||a\rb\r"}},
        {"data:tight\n\ndata:  wide\n\n", {"||tight", "|| wide"}},
        {"data:\n\ndata:\ndata: a\ndata:\n\n", {"||a\n"}},
        {": ping\n\nretry: 5\ndata\nevent:x\nid:1\ndata: a\n\n", {"||a"}},
        {"event: kept\nid: 1\n\ndata: a\n\n", {"kept|1|a"}},
        {"data: a\ndata: [DONE]\n\ndata:[DONE]\n", {"||a!", "||!"}},
        {"data: [DONE] \n\n", {"||[DONE] "}},
        {"data: unended\ndata: [DONE]", {}},
    };
    for (const auto& [stream, events] : cases) {
        for (size_t first = 0; first <= stream.size(); ++first) {
            for (size_t second = first; second <= stream.size(); ++second) {
                ASSERT_EQ(parse({stream.substr(0, first), stream.substr(first, second - first), stream.substr(second)}),
                          events)
                    << stream << " cut at " << first << " and " << second;
            }
        }
    }
}

}  // namespace
