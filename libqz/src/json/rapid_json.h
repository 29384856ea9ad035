#pragma once

#include <cmath>
#include <span>
#include <string_view>
#include <type_traits>

// The one way in to RapidJSON, so that every source sees it configured alike.

// Its writer asserts an order of calls that ICSJsonWriter leaves to the host.
#define RAPIDJSON_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
// The comparisons of its iterator class are ambiguous in C++20.
#define RAPIDJSON_NOMEMBERITERATORCLASS

#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/prettywriter.h>

#include "json/number_text.h"

namespace QZ::Json {

using Value = rapidjson::Value;
using Pool = Value::AllocatorType;

inline rapidjson::SizeType lengthOf(std::string_view text) {
    return static_cast<rapidjson::SizeType>(text.size());
}

inline std::string_view viewOf(const Value& text) {
    return {text.GetString(), text.GetStringLength()};
}

inline bool holdsFloat(const Value& value) {
    return value.IsFloat() && value.IsLosslessFloat();
}

/// Any integer, cut to the width of `Integer`; 0 for other values.
template <class Integer>
Integer integerOf(const Value& value) {
    if (value.IsInt64()) return static_cast<Integer>(value.GetInt64());
    return value.IsUint64() ? static_cast<Integer>(value.GetUint64()) : 0;
}

template <class Scalar>
Value makeValue(const Scalar& scalar, [[maybe_unused]] Pool& pool) {
    if constexpr (std::is_class_v<Scalar>) {
        return Value(scalar.data(), lengthOf(scalar), pool);
    } else if constexpr (std::is_null_pointer_v<Scalar>) {
        return Value();
    } else {
        return Value(scalar);
    }
}

template <class MaybeConstValue>
auto membersOf(MaybeConstValue& object) {
    return std::span(object.MemberBegin(), object.MemberEnd());
}

/// The first member of that name; null when there is none, or `object` is not an object.
template <class MaybeConstValue>
MaybeConstValue* findMember(MaybeConstValue& object, std::string_view key) {
    if (!object.IsObject()) return nullptr;
    for (auto& member : membersOf(object)) {
        if (viewOf(member.name) == key) return &member.value;
    }
    return nullptr;
}

/// Whether `value` has at most `limit` objects and arrays inside one another, itself included. The
/// walk goes no deeper than that, whatever the depth of the tree.
inline bool isNestedWithin(const Value& value, size_t limit) {
    if (!value.IsObject() && !value.IsArray()) return true;
    if (limit == 0) return false;
    if (value.IsArray()) {
        for (const Value& element : value.GetArray()) {
            if (!isNestedWithin(element, limit - 1)) return false;
        }
        return true;
    }
    for (const auto& member : membersOf(value)) {
        if (!isNestedWithin(member.value, limit - 1)) return false;
    }
    return true;
}

/// A printer that stops at a container nested deeper than `limit` levels, which text must not hold.
/// It never recurses further than that.
template <class Printer, size_t limit>
class DepthBound : public Printer {
public:
    using Printer::Printer;

    bool StartObject() { return enter() && Printer::StartObject(); }
    bool StartArray() { return enter() && Printer::StartArray(); }
    bool EndObject(rapidjson::SizeType count = 0) {
        --depth_;
        return Printer::EndObject(count);
    }
    bool EndArray(rapidjson::SizeType count = 0) {
        --depth_;
        return Printer::EndArray(count);
    }

    bool isTooDeep() const { return isTooDeep_; }

private:
    bool enter() {
        isTooDeep_ = depth_ == limit;
        return !isTooDeep_ && ++depth_ > 0;
    }

    size_t depth_ = 0;
    bool isTooDeep_ = false;
};

/// A deep copy of `value` whose strings and containers come from `pool`, each array made at its
/// size where RapidJSON can reserve one. RapidJSON's own copy replays the value into a document
/// with a stack of its own. It recurses on the nesting: call it only on a tree known to be nested
/// within a bound.
inline Value copyWithin(const Value& value, Pool& pool) {
    if (value.IsString()) return Value(value.GetString(), value.GetStringLength(), pool);
    if (value.IsArray()) {
        Value array(rapidjson::kArrayType);
        array.Reserve(value.Size(), pool);
        for (const Value& element : value.GetArray()) array.PushBack(copyWithin(element, pool), pool);
        return array;
    }
    if (value.IsObject()) {
        Value object(rapidjson::kObjectType);
        for (const auto& member : membersOf(value)) {
            object.AddMember(Value(member.name.GetString(), member.name.GetStringLength(), pool),
                             copyWithin(member.value, pool), pool);
        }
        return object;
    }
    Value scalar;
    scalar.CopyFrom(value, pool);
    return scalar;
}

/// These two turn anything else into an object or an array first, and return the value's new place.
inline Value& appendMember(Value& object, std::string_view key, Value value, Pool& pool) {
    if (!object.IsObject()) object.SetObject();
    object.AddMember(makeValue(key, pool), value, pool);
    return (object.MemberEnd() - 1)->value;
}

inline Value& appendElement(Value& array, Value value, Pool& pool) {
    if (!array.IsArray()) array.SetArray();
    array.PushBack(value, pool);
    return *(array.End() - 1);
}

/// Prints doubles in their shortest form, which RapidJSON's own printer does not always find.
template <class Writer>
class ShortestDoubles : public Writer {
public:
    using Writer::Writer;

    bool Double(double value) {
        // RapidJSON refuses NaN and infinity, after the separator.
        if (!std::isfinite(value)) return Writer::Double(value);
        DoubleText text;
        const std::string_view digits = formatDouble(value, this->maxDecimalPlaces_, text);
        return this->RawValue(digits.data(), digits.size(), rapidjson::kNumberType);
    }
};

template <class Output>
class CompactPrinter : public ShortestDoubles<rapidjson::Writer<Output>> {
public:
    explicit CompactPrinter(Output& output) : ShortestDoubles<rapidjson::Writer<Output>>(output) {}
};

template <class Output>
class PrettyPrinter : public ShortestDoubles<rapidjson::PrettyWriter<Output>> {
public:
    explicit PrettyPrinter(Output& output) : ShortestDoubles<rapidjson::PrettyWriter<Output>>(output) {
        this->SetIndent(' ', 2);
    }
};

/// False when it stopped at NaN or infinity.
template <template <class> class Printer, class Output>
bool print(const Value& value, Output& output) {
    Printer<Output> printer(output);
    return value.Accept(printer);
}

}  // namespace QZ::Json
