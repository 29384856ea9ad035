#pragma once

#include <charconv>
#include <cstdint>
#include <optional>

#include <qz/json/co_json.h>

#include "json/rapid_json.h"

namespace QZ::Json {

/// The double nearest to a well-formed JSON number; nothing when the number is too large for one.
std::optional<double> toDouble(std::string_view number);

/// Stands between RapidJSON's reader and a receiver of its events. It bounds the nesting, on which
/// the reader recurses, and converts the numbers, which the reader would round wrongly.
template <class Receiver>
class EventFilter : public rapidjson::BaseReaderHandler<> {
public:
    using Size = rapidjson::SizeType;

    explicit EventFilter(Receiver& receiver) : receiver_(receiver) {}

    bool Null() { return receiver_.Null(); }
    bool Bool(bool value) { return receiver_.Bool(value); }
    bool String(const char* text, Size length, bool copy) { return receiver_.String(text, length, copy); }
    bool Key(const char* text, Size length, bool copy) { return receiver_.Key(text, length, copy); }
    bool StartObject() { return ++depth_ <= kMaxDepth && receiver_.StartObject(); }
    bool StartArray() { return ++depth_ <= kMaxDepth && receiver_.StartArray(); }

    bool EndObject(Size count) {
        --depth_;
        return receiver_.EndObject(count);
    }

    bool EndArray(Size count) {
        --depth_;
        return receiver_.EndArray(count);
    }

    bool RawNumber(const char* text, Size length, bool) {
        const std::string_view number(text, length);
        if (number.front() == '-') {
            if (const auto integer = toInteger<int64_t>(number)) return receiver_.Int64(*integer);
        } else if (const auto integer = toInteger<uint64_t>(number)) {
            return receiver_.Uint64(*integer);
        }
        const auto real = toDouble(number);
        return real && receiver_.Double(*real);
    }

private:
    template <class Integer>
    static std::optional<Integer> toInteger(std::string_view number) {
        Integer result = 0;
        const char* end = number.data() + number.size();
        const auto [stop, error] = std::from_chars(number.data(), end, result);
        return error == std::errc() && stop == end ? std::optional(result) : std::nullopt;
    }

    Receiver& receiver_;
    size_t depth_ = 0;
};

/// Parses one value into events. False when the text is not valid, or the receiver declined an event.
template <class Input, class Receiver>
bool parseEvents(Input& input, Receiver& receiver) {
    EventFilter filter(receiver);
    return !rapidjson::Reader().Parse<rapidjson::kParseNumbersAsStringsFlag>(input, filter).IsError();
}

}  // namespace QZ::Json
