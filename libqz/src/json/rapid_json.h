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

/// Stateless: one serves every pool and every stack, each of which would otherwise allocate its own.
inline rapidjson::CrtAllocator& sharedBaseAllocator() {
    static rapidjson::CrtAllocator shared;
    return shared;
}

/// Hands the events of a walk on to `Target`, each string copied: RapidJSON passes a constant string
/// on by reference, which must not outlive the value that it was read from.
template <class Target>
class CopyingEvents {
public:
    explicit CopyingEvents(Target& target) : target_(target) {}

    bool Null() { return target_.Null(); }
    bool Bool(bool value) { return target_.Bool(value); }
    bool Int(int value) { return target_.Int(value); }
    bool Uint(unsigned value) { return target_.Uint(value); }
    bool Int64(int64_t value) { return target_.Int64(value); }
    bool Uint64(uint64_t value) { return target_.Uint64(value); }
    bool Double(double value) { return target_.Double(value); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return target_.RawNumber(text, length, true); }
    bool String(const char* text, rapidjson::SizeType length, bool) { return target_.String(text, length, true); }
    bool Key(const char* text, rapidjson::SizeType length, bool) { return target_.Key(text, length, true); }
    bool StartObject() { return target_.StartObject(); }
    bool EndObject(rapidjson::SizeType count) { return target_.EndObject(count); }
    bool StartArray() { return target_.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return target_.EndArray(count); }

private:
    Target& target_;
};

/// A deep copy of `value` whose strings and containers come from `pool`. Each array and object is
/// made at its size, as a parse makes them: one that grows member by member takes room for sixteen,
/// which for the small objects of most documents is several times what they hold. It recurses on the
/// nesting: call it only on a tree known to be nested within a bound.
inline Value copyWithin(const Value& value, Pool& pool) {
    if (value.IsString()) return Value(value.GetString(), value.GetStringLength(), pool);
    if (!value.IsArray() && !value.IsObject()) {
        Value scalar;
        scalar.CopyFrom(value, pool);
        return scalar;
    }
    // What a container holds waits on the builder's stack until its end, where it gets its room.
    constexpr size_t kFirstStackSize = 512;
    rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, rapidjson::CrtAllocator> builder(&pool, kFirstStackSize,
                                                                                         &sharedBaseAllocator());
    auto replay = [&](auto& document) {
        CopyingEvents events(document);
        return value.Accept(events);
    };
    builder.Populate(replay);
    Value copy;
    static_cast<Value&>(builder).Swap(copy);
    return copy;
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
