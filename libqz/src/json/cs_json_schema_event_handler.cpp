#include "json/cs_json_schema_event_handler.h"

#include <algorithm>
#include <array>

#include "json/document.h"

using namespace QZ::Json;

namespace {

constexpr std::array<std::string_view, 4> kTargetMarks = {"x-target", "target", "isTarget", "$target"};

/// Stands for whatever the schema does not say.
const Value& nothing() {
    static const Value kNull;
    return kNull;
}

const Value& memberOf(const Value& node, std::string_view key) {
    const Value* member = findMember(node, key);
    return member ? *member : nothing();
}

int intOf(const Value& node, std::string_view key, int defaultValue) {
    const Value& member = memberOf(node, key);
    return member.IsInt() ? member.GetInt() : defaultValue;
}

const Value& firstElementOf(const Value& array) {
    return array.IsArray() && !array.Empty() ? *array.Begin() : nothing();
}

template <class Test>
bool anyProperty(const Value& node, Test test) {
    const Value& properties = memberOf(node, "properties");
    return properties.IsObject() && std::ranges::any_of(membersOf(properties), test);
}

bool isMarked(const Value& node) {
    return std::ranges::any_of(kTargetMarks, [&](std::string_view mark) { return memberOf(node, mark).IsTrue(); });
}

bool hasMarkAnywhere(const Value& node) {
    if (!node.IsObject()) return false;
    if (isMarked(node) || anyProperty(node, [](const auto& property) { return hasMarkAnywhere(property.value); })) {
        return true;
    }
    const Value& items = memberOf(node, "items");
    return items.IsArray() ? std::any_of(items.Begin(), items.End(), hasMarkAnywhere) : hasMarkAnywhere(items);
}

const Value& childOf(const Value& node, const std::string& key) {
    if (!node.IsObject()) return firstElementOf(node);
    if (!key.empty()) {
        if (const Value* property = findMember(memberOf(node, "properties"), key)) return *property;
        if (const Value* member = findMember(node, key)) return *member;
    }
    const Value& items = memberOf(node, "items");
    return items.IsObject() ? items : firstElementOf(items);
}

/// `names` is one name or an array of them.
bool hasMembers(const Value& target, const Value& names) {
    const auto isPresent = [&](const Value& name) { return !name.IsString() || findMember(target, viewOf(name)); };
    return names.IsArray() ? std::all_of(names.Begin(), names.End(), isPresent) : isPresent(names);
}

bool isWithinBounds(const Value& value, const Value& node) {
    if (!value.IsArray()) return true;
    const int64_t size = value.Size();
    const int maxItems = intOf(node, "maxItems", -1);
    return size >= intOf(node, "minItems", 0) && (maxItems < 0 || size <= maxItems);
}

bool meets(const Value& target, const Value& node) {
    const auto isOutOfBounds = [&](const auto& property) {
        return !isWithinBounds(memberOf(target, viewOf(property.name)), property.value);
    };
    return hasMembers(target, memberOf(node, "required")) && hasMembers(target, memberOf(node, "$required")) &&
           isWithinBounds(target, node) && !anyProperty(node, isOutOfBounds);
}

}  // namespace

CSJsonSchemaEventHandler::CSJsonSchemaEventHandler(std::function<void(ICOJsonValue*)> callback, ICOJsonValue* schema)
    : callback_(std::move(callback)), schema_(schema ? Access::valueOf(*schema) : nothing()) {}

bool CSJsonSchemaEventHandler::startObject(const std::string& key, uint64_t*, bool* isTarget) {
    const bool isRoot = nodes_.empty();
    nodes_.push_back(isRoot ? &schema_ : &childOf(*nodes_.back(), key));
    *isTarget = isMarked(*nodes_.back()) || (isRoot && !hasMarkAnywhere(schema_));
    return true;
}

bool CSJsonSchemaEventHandler::endObject(ICOJsonValue* target, uint64_t, bool*) {
    if (target && callback_ && meets(Access::valueOf(*target), *nodes_.back())) callback_(target);
    nodes_.pop_back();
    return true;
}

bool CSJsonSchemaEventHandler::startArray(const std::string& key, uint64_t* maxItems, bool* isTarget) {
    startObject(key, maxItems, isTarget);
    if (const int limit = intOf(*nodes_.back(), "maxItems", 0); limit > 0) *maxItems = limit;
    return true;
}

bool CSJsonSchemaEventHandler::endArray(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) {
    return endObject(target, bytesConsumed, deleteValue);
}
