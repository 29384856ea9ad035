#include "core/json_walk.h"

#include <vector>

#include "json/document.h"

namespace QZ::Json {

class PlaceAccess {
public:
    static Place placeOf(const Value& value) { return Place(&value); }
    static const Value& valueOf(Place place) { return *static_cast<const Value*>(place.value_); }
};

namespace {

/// Counts the bytes of compact text without keeping them.
class CountingOutput {
public:
    using Ch = char;

    void Put(char) { ++size_; }
    void Flush() {}
    size_t size() const { return size_; }

private:
    size_t size_ = 0;
};

/// Whether text can hold `value` below `depthLimit` levels: every number finite. The walk keeps its
/// own stack, so a tree deeper than any thread's is refused, not followed.
bool isStorable(const Value& value, size_t depthLimit) {
    std::vector<std::pair<const Value*, size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [next, outer] = pending.back();
        pending.pop_back();
        if (next->IsDouble() && !std::isfinite(next->GetDouble())) return false;
        if (!next->IsArray() && !next->IsObject()) continue;
        if (outer == depthLimit) return false;
        if (next->IsArray()) {
            for (const Value& element : next->GetArray()) pending.emplace_back(&element, outer + 1);
        } else {
            for (const auto& member : membersOf(*next)) pending.emplace_back(&member.value, outer + 1);
        }
    }
    return true;
}

}  // namespace

Place Place::of(const ICOJsonValue& handle) {
    return PlaceAccess::placeOf(Access::valueOf(handle));
}

COJsonValueType Place::type() const {
    const Value& value = PlaceAccess::valueOf(*this);
    if (value.IsObject()) return COJsonValueType::Object;
    if (value.IsArray()) return COJsonValueType::Array;
    if (value.IsString()) return COJsonValueType::String;
    if (value.IsNumber()) return COJsonValueType::Number;
    return value.IsBool() ? COJsonValueType::Bool : COJsonValueType::Null;
}

bool Place::isArray() const {
    return PlaceAccess::valueOf(*this).IsArray();
}

bool Place::isObject() const {
    return PlaceAccess::valueOf(*this).IsObject();
}

bool Place::isDouble() const {
    return PlaceAccess::valueOf(*this).IsDouble();
}

bool Place::isTrue() const {
    return PlaceAccess::valueOf(*this).IsTrue();
}

size_t Place::size() const {
    if (!value_) return 0;
    const Value& value = PlaceAccess::valueOf(*this);
    if (value.IsArray()) return value.Size();
    return value.IsObject() ? value.MemberCount() : 0;
}

Place Place::item(size_t index) const {
    if (!value_) return {};
    const Value& value = PlaceAccess::valueOf(*this);
    return value.IsArray() && index < value.Size() ? PlaceAccess::placeOf(value.Begin()[index]) : Place();
}

Place Place::member(std::string_view key) const {
    if (!value_) return {};
    const Value* found = findMember(PlaceAccess::valueOf(*this), key);
    return found ? PlaceAccess::placeOf(*found) : Place();
}

std::string_view Place::view() const {
    const Value& value = PlaceAccess::valueOf(*this);
    return value.IsString() ? viewOf(value) : std::string_view();
}

std::string Place::compactText() const {
    return compactTextOf(PlaceAccess::valueOf(*this));
}

bool Place::isString() const {
    return PlaceAccess::valueOf(*this).IsString();
}

std::string Place::text() const {
    const Value& value = PlaceAccess::valueOf(*this);
    return value.IsString() ? std::string(viewOf(value)) : std::string();
}

std::optional<size_t> Place::printedSize() const {
    const Value& value = PlaceAccess::valueOf(*this);
    CountingOutput output;
    DepthBound<CompactPrinter<CountingOutput>, kMaxDepth> printer(output);
    if (!value.Accept(printer) || printer.isTooDeep()) return std::nullopt;
    return output.size();
}

std::unique_ptr<COJson> Place::copy() const {
    return Access::copyOf(PlaceAccess::valueOf(*this));
}

std::vector<PlaceMember> membersOf(Place object) {
    std::vector<PlaceMember> members;
    if (!object || !object.isObject()) return members;
    const Value& value = PlaceAccess::valueOf(object);
    members.reserve(value.MemberCount());
    for (const auto& member : QZ::Json::membersOf(value))
        members.push_back({viewOf(member.name), PlaceAccess::placeOf(member.value)});
    return members;
}

std::vector<Place> itemsOf(Place array) {
    std::vector<Place> items;
    if (!array || !array.isArray()) return items;
    const Value& value = PlaceAccess::valueOf(array);
    items.reserve(value.Size());
    for (const Value& element : value.GetArray()) items.push_back(PlaceAccess::placeOf(element));
    return items;
}

void forEachMember(Place object, const std::function<void(std::string_view, Place)>& visit) {
    if (!object) return;
    const Value& value = PlaceAccess::valueOf(object);
    if (!value.IsObject()) return;
    for (const auto& member : membersOf(value)) visit(viewOf(member.name), PlaceAccess::placeOf(member.value));
}

void forEachMember(const ICOJsonValue& object, const std::function<void(std::string_view, Place)>& visit) {
    forEachMember(PlaceAccess::placeOf(Access::valueOf(object)), visit);
}

size_t nestingOf(const ICOJsonValue& value, size_t limit) {
    return nestingOf(Place::of(value), limit);
}

size_t nestingOf(Place value, size_t limit) {
    if (!value || (!value.isArray() && !value.isObject())) return 0;
    size_t deepest = 0;
    std::vector<std::pair<const Value*, size_t>> pending{{&PlaceAccess::valueOf(value), 0}};
    while (!pending.empty()) {
        const auto [next, outer] = pending.back();
        pending.pop_back();
        if (!next->IsArray() && !next->IsObject()) continue;
        const size_t level = outer + 1;
        if (level > limit) return limit + 1;
        deepest = std::max(deepest, level);
        if (next->IsArray()) {
            for (const Value& element : next->GetArray()) pending.emplace_back(&element, level);
        } else {
            for (const auto& member : membersOf(*next)) pending.emplace_back(&member.value, level);
        }
    }
    return deepest;
}

bool appendCopy(ICOJsonValue& target, std::string_view key, Place value, size_t depthLimit) {
    const Value& source = PlaceAccess::valueOf(value);
    if (!isStorable(source, depthLimit)) return false;
    Pool& pool = Access::poolOf(target);
    appendMember(Access::valueOf(target), key, copyWithin(source, pool), pool);
    return true;
}

bool appendCopy(ICOJsonValue& target, std::string_view key, const ICOJsonValue& value, size_t depthLimit) {
    return appendCopy(target, key, Place::of(value), depthLimit);
}

bool appendItemCopy(ICOJsonValue& target, Place value, size_t depthLimit) {
    const Value& source = PlaceAccess::valueOf(value);
    if (!isStorable(source, depthLimit)) return false;
    Pool& pool = Access::poolOf(target);
    appendElement(Access::valueOf(target), copyWithin(source, pool), pool);
    return true;
}

void appendString(ICOJsonValue& target, std::string_view key, std::string_view text) {
    Pool& pool = Access::poolOf(target);
    appendMember(Access::valueOf(target), key, makeValue(text, pool), pool);
}

std::string_view textOf(const ICOJsonValue& object, std::string_view key) {
    const Value* member = Access::memberOf(object, key);
    return member && member->IsString() ? viewOf(*member) : std::string_view();
}

std::optional<COJsonValueType> typeOfMember(const ICOJsonValue& object, std::string_view key) {
    const Value* member = Access::memberOf(object, key);
    if (!member) return std::nullopt;
    if (member->IsObject()) return COJsonValueType::Object;
    if (member->IsArray()) return COJsonValueType::Array;
    if (member->IsString()) return COJsonValueType::String;
    if (member->IsNumber()) return COJsonValueType::Number;
    return member->IsBool() ? COJsonValueType::Bool : COJsonValueType::Null;
}

ScratchHandles::ScratchHandles(COJson& document) : document_(document), mark_(Access::handleCount(document)) {}

ScratchHandles::~ScratchHandles() {
    Access::freeHandlesAfter(document_, mark_);
}

ICOJsonValue* handleOf(const ICOJsonValue& within, Place place) {
    return Access::handleOf(within, const_cast<Value&>(PlaceAccess::valueOf(place)));
}

void appendStrings(ICOJsonValue& target, std::string_view key, const std::vector<std::string>& texts) {
    Pool& pool = Access::poolOf(target);
    Value array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(texts.size()), pool);
    for (const std::string& text : texts) array.PushBack(makeValue(text, pool), pool);
    appendMember(Access::valueOf(target), key, std::move(array), pool);
}

void markValid(COJson& document) {
    Access::markValid(document);
}

}  // namespace QZ::Json
