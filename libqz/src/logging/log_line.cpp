#include "logging/log_line.h"

#include <algorithm>
#include <string_view>

#include "core/constants.h"

namespace {

using QZ::EventLogger::VerboseLevel;
using std::to_string;

constexpr size_t kMaxMessageLength = 4096;
constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

std::string padLeft(std::string text, size_t width, char filler) {
    if (text.size() < width) text.insert(0, width - text.size(), filler);
    return text;
}

std::string padRight(std::string text, size_t width, char filler) {
    text.resize(std::max(text.size(), width), filler);
    return text;
}

std::string twoDigits(int64_t number) {
    return padLeft(to_string(number), 2, '0');
}

std::string threadColumn(const std::string& threadId) {
    return padRight(threadId, 6, ' ');
}

std::string timeColumn(const std::optional<CODateTime>& time) {
    if (!time) return padRight({}, 22, ' ');
    std::string text = time->formatDateTime();
    const size_t point = text.rfind('.');
    return padRight(std::move(text), point == std::string::npos ? 0 : point + 4, '0');
}

std::string elapsedText(int64_t milliseconds) {
    if (milliseconds < kSecond) return to_string(milliseconds) + " ms";
    if (milliseconds < kMinute) {
        return to_string(milliseconds / kSecond) + "." + twoDigits(milliseconds % kSecond / 10) + " se";
    }
    if (milliseconds < kHour) {
        return to_string(milliseconds / kMinute) + ":" + twoDigits(milliseconds % kMinute / kSecond) + " mi";
    }
    return to_string(milliseconds / kHour) + ":" + twoDigits(milliseconds % kHour / kMinute) + " hr";
}

std::string elapsedColumn(std::optional<int64_t> nanoseconds) {
    return nanoseconds ? padLeft(elapsedText(*nanoseconds / kNanosecondsPerMillisecond), 10, ' ') : "----------";
}

std::string totalText(int64_t nanoseconds) {
    const int64_t milliseconds = nanoseconds / kNanosecondsPerMillisecond;
    std::string text;
    if (milliseconds >= kHour) text += to_string(milliseconds / kHour) + ":";
    if (milliseconds >= kMinute) text += to_string(milliseconds % kHour / kMinute) + ":";
    if (milliseconds >= kSecond) text += to_string(milliseconds % kMinute / kSecond) + ".";
    return text + to_string(milliseconds % kSecond) + " (" + to_string(milliseconds) + "ms)";
}

/// Where to cut `text` so that it keeps at most `limit` bytes and no part of a UTF-8 character.
size_t characterBoundaryAtMost(std::string_view text, size_t limit) {
    constexpr size_t kLongestTail = 3;  // The continuation bytes of a character of four bytes.
    if (text.size() <= limit) return text.size();
    size_t end = limit;
    // Only a continuation byte (10xxxxxx) stands inside a character; more than three in a row is
    // no UTF-8, and is then cut where it stands.
    while (end > limit - std::min(limit, kLongestTail) && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 ? limit : end;
}

const char* levelMarker(VerboseLevel level) {
    if (level == VerboseLevel::Critical) return "xxx | ";
    return level == VerboseLevel::Detail ? "+++ | " : "    | ";
}

}  // namespace

std::string LogLine::toText() const {
    constexpr size_t kColumnsLength = 64;
    std::string text;
    text.reserve(kColumnsLength + std::min(feature.size() + message.size(), kMaxMessageLength));
    for (const std::string& column : {threadColumn(threadId), timeColumn(time), elapsedColumn(elapsedNanoseconds)}) {
        text.append(column).append(" | ");
    }

    const size_t start = text.size();
    text.append(levelMarker(level));
    if (totalNanoseconds) text.append("----- Total Duration ----- | " + totalText(*totalNanoseconds) + " | ");
    if (!feature.empty()) text.append(feature).append(" | ");
    // One byte more than is kept, to see whether the last kept character ends there.
    text.append(message, 0, kMaxMessageLength + 1);
    text.resize(start + characterBoundaryAtMost(std::string_view(text).substr(start), kMaxMessageLength));
    return text;
}

QZ::EventLogger::Fields LogLine::toFields() const {
    QZ::EventLogger::Fields fields{{log_fields::kThreadId, threadColumn(threadId)},
                                   {log_fields::kDuration, elapsedColumn(elapsedNanoseconds)}};
    if (totalNanoseconds) fields.emplace_back(log_fields::kTotalDuration, totalText(*totalNanoseconds));
    if (!feature.empty()) fields.emplace_back(log_fields::kFeature, feature);
    fields.emplace_back(log_fields::kMessage, message);
    return fields;
}
