#pragma once

#include <string>
#include <string_view>

#include <qz/rest/rest_values.h>

/// Finds the server-sent events in a body, wherever its chunks are cut, in time linear in its length.
///
/// An empty line delivers an event that has data, and the data value "[DONE]" delivers one at once.
/// What is left when the body ends is never delivered.
class EventStreamParser {
public:
    /// `handler` must not be empty.
    explicit EventStreamParser(QZ::Rest::StreamEventHandler handler) : handler_(std::move(handler)) {}

    void feed(std::string_view chunk);

private:
    void readLine(std::string_view line);
    void readData(std::string_view value);
    void deliver();

    QZ::Rest::StreamEventHandler handler_;
    std::string unfinishedLine_;
    STRestStreamEvent event_;
};
