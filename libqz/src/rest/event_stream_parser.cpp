/*
 * Cuts a stream of text chunks into lines and builds events from them: feed gathers a line across
 * chunks, readLine sorts it by its field, and deliver hands the event to the handler and starts a
 * fresh one.
 */
#include "rest/event_stream_parser.h"

namespace {

bool skipPrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

void EventStreamParser::feed(std::string_view chunk) {
    for (size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
        unfinishedLine_ += chunk.substr(0, end);
        readLine(unfinishedLine_);
        unfinishedLine_.clear();
        chunk.remove_prefix(end + 1);
    }
    unfinishedLine_ += chunk;
}

// Comments and unknown fields match no branch. Only "data:" may go without its space.
void EventStreamParser::readLine(std::string_view line) {
    // Lines may end in CR LF. feed cuts at the line feed, so the carriage return is still here,
    // even when it came in an earlier chunk.
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.empty()) {
        if (!event_.data.empty()) deliver();
    } else if (skipPrefix(line, "data: ") || skipPrefix(line, "data:")) {
        readData(line);
    } else if (skipPrefix(line, "event: ")) {
        event_.event = line;
    } else if (skipPrefix(line, "id: ")) {
        event_.id = line;
    }
}

void EventStreamParser::readData(std::string_view value) {
    if (value == "[DONE]") {
        event_.done = true;
        deliver();
        return;
    }
    // "data: a" and then "data: b" give "a\nb".
    if (!event_.data.empty()) event_.data += '\n';
    event_.data += value;
}

void EventStreamParser::deliver() {
    handler_(event_);
    event_ = {};
}
