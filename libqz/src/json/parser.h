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

    /// `number` receives the text of each number.
    NumberScreen(Input& input, std::string& number) : input_(input), number_(number) {}

    // Most of a text is inside strings, which take the short way.
    [[gnu::always_inline]] Ch Peek() {
        if (place_ == Place::kString) [[likely]] {
            return input_.Peek();
        }
        return peekElsewhere();
    }

    [[gnu::always_inline]] Ch Take() {
        if (place_ == Place::kString) [[likely]] {
            const Ch next = input_.Take();
            if (next == '"' || next == '\\') [[unlikely]] {
                place_ = next == '"' ? Place::kBetween : Place::kEscape;
            }
            return next;
        }
        return takeElsewhere();
    }

    size_t Tell() const { return input_.Tell(); }

    // Only parsing in place writes to the input, and this reader does not.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    enum class Place : uint8_t {
        kBetween,  ///< Outside strings, where a digit or a minus sign starts a number.
        kString,
        kEscape,   ///< Behind a backslash in a string.
        kStandIn,  ///< Showing the stand-in of a number.
    };

    static bool isDigit(Ch c) { return c >= '0' && c <= '9'; }
    static bool startsNumber(Ch c) { return isDigit(c) || c == '-'; }
    static bool continuesNumber(Ch c) { return isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

    [[gnu::noinline]] Ch peekElsewhere() {
        if (place_ == Place::kStandIn) return standIn_[shown_];
        const Ch next = input_.Peek();
        if (place_ == Place::kBetween && startsNumber(next)) {
            takeNumber();
            return standIn_[shown_];
        }
        return next;
    }

    [[gnu::noinline]] Ch takeElsewhere() {
        const Ch next = peekElsewhere();
        if (place_ == Place::kStandIn) {
            if (++shown_ == standIn_.size()) place_ = Place::kBetween;
            return next;
        }
        input_.Take();
        // Behind an escape, or at a quotation mark between values, a string goes on or begins.
        if (place_ == Place::kEscape || next == '"') place_ = Place::kString;
        return next;
    }

    /// Nothing that may follow a number continues it, so the longest run of number characters is the
    /// number, or a syntax error.
    void takeNumber() {
        number_.clear();
        for (Ch c = input_.Peek(); continuesNumber(c); c = input_.Peek()) number_ += input_.Take();
        standIn_ = isWellFormedNumber(number_) ? "0" : "-";
        shown_ = 0;
        place_ = Place::kStandIn;
    }

    Input& input_;
    std::string& number_;
    std::string_view standIn_;
    size_t shown_ = 0;
    Place place_ = Place::kBetween;
};

/// Stands between RapidJSON's reader and a receiver of its events. It bounds the nesting, on which
/// the reader recurses, and converts the numbers, which the reader would round wrongly.
template <class Receiver>
class EventFilter : public rapidjson::BaseReaderHandler<> {
public:
    using Size = rapidjson::SizeType;

    /// `screened` holds the text of the number read last, when a screen took it; otherwise the reader
    /// passes the text.
    EventFilter(Receiver& receiver, const std::string* screened) : receiver_(receiver), screened_(screened) {}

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
        const std::string_view number = screened_ ? std::string_view(*screened_) : std::string_view(text, length);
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
    const std::string* const screened_;
    size_t depth_ = 0;
};

/// Whether RapidJSON's scan might refuse a number of `text` that fits a double: only an exponent
/// above 308, or 300 digits in a row, can make it do that. Quicker than a screen, but not free.
bool needsNumberScreen(std::string_view text);

/// How a parse ended.
enum class Parsed {
    kValid,
    kNotValid,
    kNumberTooLarge,  ///< Maybe only in RapidJSON's view; see `NumberScreen`.
};

/// Parses one value into events, which fails when the receiver declines one. With `screen`, the
/// numbers are taken by a `NumberScreen`, which every text may need but costs time; without, RapidJSON
/// takes them.
template <class Input, class Receiver>
Parsed parseEvents(Input& input, Receiver& receiver, bool screen) {
    constexpr auto kFlags = rapidjson::kParseNumbersAsStringsFlag;
    const auto outcome = [](rapidjson::ParseResult result) {
        if (!result.IsError()) return Parsed::kValid;
        return result.Code() == rapidjson::kParseErrorNumberTooBig ? Parsed::kNumberTooLarge : Parsed::kNotValid;
    };
    if (!screen) {
        EventFilter filter(receiver, nullptr);
        return outcome(rapidjson::Reader().Parse<kFlags>(input, filter));
    }
    std::string number;
    NumberScreen screened(input, number);
    EventFilter filter(receiver, &number);
    return outcome(rapidjson::Reader().Parse<kFlags>(screened, filter));
}

}  // namespace QZ::Json
