/*
 * Walks through a schema in step with the events of a JSON reader and picks out the values that
 * the schema marks. Each start event pushes the schema node of the new container, found from its
 * parent's node, and tells the reader whether the container is a target. The matching end event
 * checks the finished target against that node, passes it to the callback and pops the node, so
 * starts and ends must come in pairs.
 */
#include "json/cs_json_schema_event_handler.h"

#include <algorithm>
#include <array>

#include "json/document.h"

using namespace QZ::Json;

namespace {

constexpr std::array<std::string_view, 4> kTargetMarks = {"x-target", "target", "isTarget", "$target"};

/// Stands for whatever the schema does not say.
const Value& nothing() {
    // One lasting object, so references to it stay good, and its address tells an absent member
    // from one that is present but null.
    static const Value kNull;
    return kNull;
}

const Value& firstElementOf(const Value& array) {
    return array.IsArray() && !array.Empty() ? *array.Begin() : nothing();
}

}  // namespace

const Value& CSJsonSchemaEventHandler::memberOf(const Value& node, std::string_view key) const {
    if (!node.IsObject()) return nothing();
    // The index of a node is built at the first question about it and kept under the node's
    // address. If the schema changed later, the index would no longer match it.
    const auto index = indexes_.try_emplace(&node, node).first;
    const Value* member = index->second.find(node, key);
    return member ? *member : nothing();
}

int CSJsonSchemaEventHandler::intOf(const Value& node, std::string_view key, int defaultValue) const {
    const Value& member = memberOf(node, key);
    // Only an integer that fits an int counts: 2.0 or a string gives the default.
    return member.IsInt() ? member.GetInt() : defaultValue;
}

bool CSJsonSchemaEventHandler::isMarked(const Value& node) const {
    // One mark is enough, but it must be the boolean true; the number 1 does not count.
    return std::ranges::any_of(kTargetMarks, [&](std::string_view mark) { return memberOf(node, mark).IsTrue(); });
}

bool CSJsonSchemaEventHandler::hasMarkAnywhere(const Value& schema) const {
    // A schema may be nested deeper than a parsed text, so the walk keeps its own stack.
    std::vector<const Value*> pending = {&schema};
    while (!pending.empty()) {
        const Value& node = *pending.back();
        pending.pop_back();
        if (!node.IsObject()) continue;
        if (isMarked(node)) return true;
        if (const Value& properties = memberOf(node, "properties"); properties.IsObject()) {
            for (const auto& property : membersOf(properties)) pending.push_back(&property.value);
        }
        const Value& items = memberOf(node, "items");
        if (items.IsArray()) {
            for (const Value& item : items.GetArray()) pending.push_back(&item);
        } else {
            // Absent items push the shared null value, which the test for an object drops on its
            // turn.
            pending.push_back(&items);
        }
    }
    return false;
}

// Looks in order under properties, among the node's own members, and in items. For the key a, both
// {"properties": {"a": N}} and {"a": N} lead to N. An empty key, or one found in neither place,
// falls to items: an object serves every element, and of an array the first entry does.
const Value& CSJsonSchemaEventHandler::childOf(const Value& node, const std::string& key) const {
    if (!node.IsObject()) return firstElementOf(node);
    if (!key.empty()) {
        // Addresses are compared, so a property written as null counts as found and ends the
        // search.
        if (const Value& property = memberOf(memberOf(node, "properties"), key); &property != &nothing()) {
            return property;
        }
        if (const Value& member = memberOf(node, key); &member != &nothing()) return member;
    }
    const Value& items = memberOf(node, "items");
    return items.IsObject() ? items : firstElementOf(items);
}

// Bounds concern arrays alone. With minItems 2 and maxItems 4, three elements pass and five do
// not; an absent or negative maxItems sets no limit. The size is held signed, so that a negative
// bound compares as negative.
bool CSJsonSchemaEventHandler::isWithinBounds(const Value& value, const Value& node) const {
    if (!value.IsArray()) return true;
    const int64_t size = value.Size();
    const int maxItems = intOf(node, "maxItems", -1);
    return size >= intOf(node, "minItems", 0) && (maxItems < 0 || size <= maxItems);
}

bool CSJsonSchemaEventHandler::meets(const Value& target, const Value& node) const {
    const Value& properties = memberOf(node, "properties");
    const Value& required = memberOf(node, "required");
    const Value& alsoRequired = memberOf(node, "$required");
    if (!isWithinBounds(target, node)) return false;
    // A node that demands nothing of members ends here, which saves indexing the target.
    if (required.IsNull() && alsoRequired.IsNull() && !properties.IsObject()) return true;

    // One index of the target serves every name that the node asks about.
    const MemberIndex members(target);
    const auto memberOfTarget = [&](std::string_view name) -> const Value& {
        const Value* member = members.find(target, name);
        return member ? *member : nothing();
    };
    // `names` is one name or an array of them.
    const auto hasMembers = [&](const Value& names) {
        const auto isPresent = [&](const Value& name) {
            // A name that is not a string demands nothing. An absent list arrives here as null and
            // passes the same way.
            return !name.IsString() || members.find(target, viewOf(name));
        };
        return names.IsArray() ? std::all_of(names.Begin(), names.End(), isPresent) : isPresent(names);
    };
    const auto isOutOfBounds = [&](const auto& property) {
        // A property that the target lacks reads as null, which is no array and so is within
        // bounds; only the required lists insist on presence.
        return !isWithinBounds(memberOfTarget(viewOf(property.name)), property.value);
    };
    return hasMembers(required) && hasMembers(alsoRequired) &&
           !(properties.IsObject() && std::ranges::any_of(membersOf(properties), isOutOfBounds));
}

// A null schema becomes the shared null value. It holds no mark, so the outermost container
// becomes the one target.
CSJsonSchemaEventHandler::CSJsonSchemaEventHandler(std::function<void(ICOJsonValue*)> callback, ICOJsonValue* schema)
    : callback_(std::move(callback)), schema_(schema ? Access::valueOf(*schema) : nothing()) {}

CSJsonSchemaEventHandler::~CSJsonSchemaEventHandler() = default;

bool CSJsonSchemaEventHandler::startObject(const std::string& key, uint64_t*, bool* isTarget) {
    // No open container means that this is the outermost one, which is why beginReading() empties
    // the stack.
    const bool isRoot = nodes_.empty();
    nodes_.push_back(isRoot ? &schema_ : &childOf(*nodes_.back(), key));
    *isTarget = isMarked(*nodes_.back()) || (isRoot && !hasMarkAnywhere(schema_));
    return true;
}

bool CSJsonSchemaEventHandler::endObject(ICOJsonValue* target, uint64_t, bool*) {
    // The check needs this container's node, so it comes before the pop. The target is null for a
    // container that gave none.
    if (target && callback_ && meets(Access::valueOf(*target), *nodes_.back())) callback_(target);
    nodes_.pop_back();
    return true;
}

bool CSJsonSchemaEventHandler::startArray(const std::string& key, uint64_t* maxItems, bool* isTarget) {
    startObject(key, maxItems, isTarget);
    // Only a positive limit is passed on; otherwise the reader's own setting stands.
    if (const int limit = intOf(*nodes_.back(), "maxItems", 0); limit > 0) *maxItems = limit;
    return true;
}

bool CSJsonSchemaEventHandler::endArray(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) {
    return endObject(target, bytesConsumed, deleteValue);
}
