#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <qz/json/co_json.h>

#include "json/rapid_json.h"

namespace QZ::Json {

/// The double nearest to a well-formed JSON number; nothing when the number is too large for one.
std::optional<double> toDouble(std::string_view number);

/// Whether `number` is a number as JSON spells it.
bool isWellFormedNumber(std::string_view number);

/// Stands between the text and RapidJSON's reader, whose scanning of numbers refuses some that fit a
/// double (0e400, or 400 digits followed by e-300). It takes each number from the text itself and
/// shows the reader a plain 0 in its place, or a lone minus sign, which fails, for one that is not
/// well-formed. The number's own text is then `number()`.
template <class Input>
class NumberScreen {
public:
    using Ch = char;

    explicit NumberScreen(Input& input) : input_(input) {}

    Ch Peek() {
        if (shown_ < standIn_.size()) return standIn_[shown_];
        const Ch next = input_.Peek();
        if (isInString_ || !startsNumber(next)) return next;
        takeNumber();
        return standIn_[shown_];
    }

    Ch Take() {
        const Ch next = Peek();
        if (shown_ < standIn_.size()) {
            ++shown_;
            return next;
        }
        input_.Take();
        follow(next);
        return next;
    }

    size_t Tell() const { return input_.Tell(); }

    // Only parsing in place writes to the input, and this reader does not.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

    const std::string& number() const { return number_; }

private:
    static bool isDigit(Ch c) { return c >= '0' && c <= '9'; }
    static bool startsNumber(Ch c) { return isDigit(c) || c == '-'; }
    static bool continuesNumber(Ch c) { return isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

    /// Outside a string, a digit or a minus sign can only start a number. Nothing that may follow a
    /// number continues it, so the longest run of number characters is the number, or a syntax error.
    void takeNumber() {
        number_.clear();
        for (Ch c = input_.Peek(); continuesNumber(c); c = input_.Peek()) number_ += input_.Take();
        standIn_ = isWellFormedNumber(number_) ? "0" : "-";
        shown_ = 0;
    }

    void follow(Ch c) {
        if (isEscaped_) {
            isEscaped_ = false;
        } else if (c == '\\') {
            isEscaped_ = isInString_;
        } else if (c == '"') {
            isInString_ = !isInString_;
        }
    }

    Input& input_;
    std::string number_;
    std::string_view standIn_;
    size_t shown_ = 0;
    bool isInString_ = false;
    bool isEscaped_ = false;
};

/// Stands between RapidJSON's reader and a receiver of its events. It bounds the nesting, on which
/// the reader recurses, and converts the numbers, which the reader would round wrongly.
template <class Receiver>
class EventFilter : public rapidjson::BaseReaderHandler<> {
public:
    using Size = rapidjson::SizeType;

    /// `numbers` holds the text of the number that was read last.
    EventFilter(Receiver& receiver, const std::string& numbers) : receiver_(receiver), numbers_(numbers) {}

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

    bool RawNumber(const char*, Size, bool) {
        const std::string_view number = numbers_;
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
    const std::string& numbers_;
    size_t depth_ = 0;
};

/// Parses one value into events. False when the text is not valid, or the receiver declined an event.
template <class Input, class Receiver>
bool parseEvents(Input& input, Receiver& receiver) {
    NumberScreen<Input> screen(input);
    EventFilter filter(receiver, screen.number());
    return !rapidjson::Reader().Parse<rapidjson::kParseNumbersAsStringsFlag>(screen, filter).IsError();
}

}  // namespace QZ::Json
