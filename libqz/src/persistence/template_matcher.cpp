/*
 * Checks a stored JSON document, block by block, against a versioned schema whose string values
 * can name types (lists of allowed values) or templates (nested patterns). `PreparedSchema` sorts
 * the schema's blocks by version and files their definitions by name; `checkContent` pairs content
 * blocks with schema blocks by version text and hands them in that order to one `TemplateMatcher`.
 * The matcher walks content and pattern together, and at a reference it decides whether the
 * property is new in this block: a new one is matched against the definitions combined so far, an
 * older one against a single version's own definition. That decision rests on `iteratedVersions_`
 * and `previous_`, which grow after a successful block, so blocks must come in order and matching
 * stops at the first refusal. Shapes of templates and printed allowed values are cached by the
 * address of the value they came from, in the schema for its own documents and in the matcher for
 * combined ones.
 */
#include "persistence/template_matcher.h"

#include <array>
#include <bit>
#include <utility>

#include <qz/core/libqz_log.h>

#include "persistence/nesting.h"

namespace persistence {
namespace {

using namespace keywords;

// The name under which the schema's blocks themselves are filed as definitions, so that
// `isNewProperty` can treat a block's top level like the inside of a named template.
constexpr char kBlockTemplate[] = "_TEMPLATE_ObjectJsonSchema";

// The dot goes in only between two non-empty parts: "a" and "b" give "a.b", while an empty path
// takes the name alone.
void join(std::string& path, std::string_view name) {
    if (!path.empty() && !name.empty()) path += '.';
    path += name;
}

// Integers and doubles count as different kinds although both are numbers. A string pattern with
// text lets any content through here, since the type or template that it names decides later; one
// without text takes strings only.
bool isSameKind(Node content, Node pattern) {
    if (pattern.isString()) return content.isString() || !pattern.view().empty();
    return content.type() == pattern.type() && content.isDouble() == pattern.isDouble();
}

// Asked before `compactText`, which recurses: a value nested past the parser's limit is treated as
// unprintable instead of being printed.
bool isPrintable(Node value) {
    return QZ::Json::nestingOf(value, QZ::Json::kMaxDepth) <= QZ::Json::kMaxDepth;
}

/// `wantedText` is that of `wanted`, if it prints.
bool haveSameCriticalList(Node stored, Node wanted, const std::optional<std::string>& wantedText) {
    // With one side missing the lists differ, and with both missing they agree. Past this line
    // both exist and are compared as compact text, so the order of the items matters.
    if (!stored || !wanted) return stored == wanted;
    return wantedText && isPrintable(stored) && stored.compactText() == *wantedText;
}

// Follows member names down from the root of a template, stepping into the first item wherever an
// array stands in the way. With {"a": [{"b": ""}]} and the keys a, b it reaches the array at a,
// takes item 0 and finds b there. No keys means no property, hence false.
bool holdsKeyPath(Node value, const std::vector<std::string_view>& keys) {
    for (const std::string_view key : keys) {
        if (value && value.isArray()) value = value.item(0);
        value = value.member(key);
    }
    return value && !keys.empty();
}

/// Why two definitions of one place disagree, or null.
const char* conflictBetween(Json earlier, Node later) {
    // Tested first, since a missing `later` must not reach the comparisons below.
    if (!later || earlier->obtainType() != later.type()) return " value type not match";
    if (earlier->isDouble() != later.isDouble()) return " number type not match";
    if (earlier->obtainString() != later.view()) return " string type not match";
    // A pattern array holds at most one item, the pattern of its elements, so two arrays agree
    // only when both are empty or both have one.
    if (earlier->isArray() && (earlier->obtainArraySize() != later.size() || later.size() > 1)) {
        return " array type not match";
    }
    return nullptr;
}

/// A host may hand over a template tree of any depth; past the parser's limit it is not merged further.
void mergeTemplate(Json combined, Node later, const std::string& key, size_t depth = 1) {
    if (const char* conflict = conflictBetween(combined, later)) {
        logValidation("verify_json_value_for_template_json_combination: key: " + key + conflict);
        qzAssert(false);
    }
    // If the assert returns, a different type ends the merge here and `combined` keeps what it
    // had. A conflict between two strings ends the same way further down, as a string is neither
    // array nor object.
    if (!later || combined->obtainType() != later.type()) return;
    if (depth > QZ::Json::kMaxDepth) {
        logValidation("verify_json_value_for_template_json_combination: key: " + key + " nested too deeply");
        return;
    }
    if (combined->isArray() && combined->obtainArraySize() > 0) {
        mergeTemplate(combined->obtainArrayItem(0), later.item(0), "array[0]", depth + 1);
    }
    if (!combined->isObject()) return;
    // Merged first and added after: adding a member moves the others, and their handles with them.
    std::unordered_map<std::string, Json> known;
    // `try_emplace` keeps the first of several members with one name. The handles in `known` stay
    // usable because nothing is appended to `combined` until the loop over `later` is done.
    for (Member& member : membersOf(combined)) known.try_emplace(std::move(member.name), member.value);
    std::vector<QZ::Json::PlaceMember> added;
    for (const QZ::Json::PlaceMember& member : QZ::Json::membersOf(later)) {
        // Reserved members of a later definition are not merged: the combined template keeps those
        // of the definition it began with.
        if (isReserved(member.name)) continue;
        if (const auto found = known.find(std::string(member.name)); found != known.end())
            mergeTemplate(found->second, member.value, std::string(member.name), depth + 1);
        else
            added.push_back(member);
    }
    // A name can occur twice in `later` without being in `combined`. The first occurrence is
    // appended and the next one merged into that copy, which is looked up afresh because appending
    // may have moved it.
    std::unordered_set<std::string_view> addedNames;
    for (const auto& [name, value] : added) {
        if (addedNames.insert(name).second)
            QZ::Json::appendCopy(*combined, name, value, QZ::Json::kMaxDepth);
        else
            mergeTemplate(memberOf(combined, std::string(name)), value, std::string(name), depth + 1);
    }
}

// Every content block of every check comes here, so the blocks are read in place, without handles.

bool areDefinitions(Node section, bool (*isName)(std::string_view), COJsonValueType type) {
    // A missing section passes; one that is present must be an object whose members have names of
    // the right form and values of the right type.
    return (!section || section.isObject()) &&
           std::ranges::all_of(QZ::Json::membersOf(section), [&](const QZ::Json::PlaceMember& member) {
               return isName(member.name) && member.value.type() == type;
           });
}

// The version is mandatory and must be a string. Type and template definitions are refused at the
// top level of a block and accepted inside its internal section; the other known keys are optional
// but have a fixed type.
bool isBlock(Node block) {
    using enum COJsonValueType;
    if (!block.isObject()) return false;
    // The first member of each name counts. One pass: a block may hold many properties.
    static constexpr std::array<std::string_view, 7> kKeys{kVersion,  kInternal,  kTypeDefinition, kTemplateDefinition,
                                                           kCritical, kResources, kRequired};
    std::array<Node, kKeys.size()> found{};
    QZ::Json::forEachMember(block, [&found](std::string_view name, Node value) {
        // Skips ordinary properties before the search through `kKeys`. A key added to that list
        // has to start with an underscore too, or it would be dropped here.
        if (!name.starts_with('_')) return;
        const auto key = std::ranges::find(kKeys, name);
        if (key != kKeys.end() && !found[key - kKeys.begin()]) found[key - kKeys.begin()] = value;
    });
    // These names are bound by position, so they must stay in the order of `kKeys`.
    const auto [version, internal, typeDefinition, templateDefinition, critical, resources, required] = found;
    const auto isAbsentOrOf = [](Node member, COJsonValueType type) { return !member || member.type() == type; };
    if (!version || version.type() != String || !isAbsentOrOf(internal, Object) || typeDefinition ||
        templateDefinition || !isAbsentOrOf(critical, Array) || !isAbsentOrOf(resources, Object) ||
        !isAbsentOrOf(required, Array)) {
        return false;
    }
    return !internal || (areDefinitions(internal.member(kTypeDefinition), isTypeName, Array) &&
                         areDefinitions(internal.member(kTemplateDefinition), isTemplateName, Object));
}

}  // namespace

void logValidation(const std::string& line) {
    qzLogCritical("json | json_schema_validator:" + line);
}

// An empty array passes, as it has no element that could fail.
bool isContentStructure(Node document) {
    if (document.isObject()) return isBlock(document);
    return document.isArray() && std::ranges::all_of(QZ::Json::itemsOf(document), isBlock);
}

// The reusable documents are collected first and under index 0, so that the first block already
// sees them. The schema's blocks follow in sorted order, which leaves `firstBlock` ascending
// within each name's list; the binary search in `definitionsOf` depends on that.
PreparedSchema::PreparedSchema(ICSJsonForwardCompatibleSaveLoadHelper& helper, const ICOJsonValue* schema,
                               const std::vector<Json>& reusables)
    : helper_(helper) {
    for (Json reusable : reusables) {
        for (const Node block : blocksOf(Node::of(reusable))) collectDefinitions(block, 0);
    }
    for (const Node block : blocksOf(Node::of(schema))) {
        ordered_.push_back({block, block.member(kVersion).text(), ordered_.size()});
    }
    sortStably(ordered_, [&](const Block& left, const Block& right) {
        return helper_.compareVersions(left.version, right.version) < 0;
    });
    // Runs after the sort, because `firstBlock` is an index into the sorted list and not a
    // position in the document.
    for (size_t index = 0; index < ordered_.size(); ++index) {
        definitions_[kBlockTemplate].push_back({ordered_[index].version, ordered_[index].node, index});
        collectDefinitions(ordered_[index].node, index);
    }
}

// A definition carries the version of the block that holds it. The same name may be filed many
// times, once for each block that defines it, and `extend` later merges those entries.
void PreparedSchema::collectDefinitions(Node block, size_t firstBlock) {
    const Node internal = block.member(kInternal);
    const std::string version = block.member(kVersion).text();
    for (const char* section : {kTypeDefinition, kTemplateDefinition}) {
        for (const auto& [name, value] : QZ::Json::membersOf(internal.member(section))) {
            if (!isReserved(name)) definitions_[std::string(name)].push_back({version, value, firstBlock});
        }
    }
}

// Matches one block and, on success, makes its combined definitions the starting point for the
// next. The resources are checked first and apart from the rest; after a refusal the state is not
// carried forward.
Detail TemplateMatcher::matchBlock(Node content, size_t blockIndex, size_t depth) {
    path_.clear();
    trail_.clear();
    isPathFixed_ = false;
    shapes_.clear();
    allowedValues_.clear();
    // One less than the block's own nesting, because `matchValue` counts the block itself when it
    // enters it.
    depth_ = depth - 1;
    blockIndex_ = blockIndex;
    const Node block = schema_->ordered()[blockIndex].node;
    currentVersion_ = schema_->ordered()[blockIndex].version;

    if (const Node resources = content.member(kResources)) {
        const Node pattern = block.member(kResources);
        // A separate matcher without a schema, so a reference to a type or template inside the
        // resources pattern finds nothing and is refused. It starts with an empty trail, so its
        // path begins below the resources member. Its depth is `depth` itself, as the block is
        // already around the resources.
        TemplateMatcher withoutDefinitions(helper_);
        withoutDefinitions.depth_ = depth;
        if (!pattern || withoutDefinitions.matchValue({}, resources, pattern) != Detail::Success) {
            withoutDefinitions.fixPath();
            path_ = withoutDefinitions.path_;
            return Detail::ResourcesStructureUnmatched;
        }
    }
    const Detail detail = matchValue({kBlockTemplate, false, {}}, content, block);
    if (detail != Detail::Success) {
        fixPath();
        return detail;
    }

    // Added only now, so that `isNewProperty` compared this block with the ones before it. While
    // the first block is matched the list is empty and everything counts as new.
    iteratedVersions_.push_back(currentVersion_);
    // The keys are addresses. Once the combined values are freed, another value may get the same
    // address and would be given a stale entry.
    shapes_.clear();
    allowedValues_.clear();
    for (auto& [name, combined] : current_) previous_[name] = std::move(combined);
    current_.clear();
    path_.clear();
    return Detail::Success;
}

/// Below this many members a scan is cheaper than a hash.
constexpr size_t kIndexedMembers = 16;

// Returns the first member of that name, or a null node. Without slots it scans and leaves `next`
// alone. With them, take a template a, b, c, … and content a, c: a is found at 0 and `next`
// becomes 1; b is not c, so the slots give 2, and `next` ends at 3.
Node PreparedSchema::Shape::find(std::string_view name, size_t& next) const {
    if (slots.empty()) {
        const auto found = std::ranges::find(members, name, &QZ::Json::PlaceMember::name);
        return found != members.end() ? found->value : Node();
    }
    // The name at `next` may be a repeat, which must not win over its first occurrence, so such a
    // position goes through the slots as well.
    if (next >= members.size() || members[next].name != name || !isFirstOfName[next]) {
        const uint64_t entry = slots[slotOf(name, std::hash<std::string_view>{}(name))];
        if (entry == 0) return Node();
        next = (entry & UINT32_MAX) - 1;
    }
    return members[next++].value;
}

// Linear probing that wraps at the end of the table. It terminates because the table is at most
// half full, so an empty slot is met sooner or later. An equal tag is only a hint; the name itself
// decides.
size_t PreparedSchema::Shape::slotOf(std::string_view name, size_t hash) const {
    const size_t mask = slots.size() - 1;
    // The hash's upper half beside each position spares a look at most members that share a slot.
    const uint64_t tag = uint64_t{hash} >> 32;
    size_t slot = hash & mask;
    for (;; slot = (slot + 1) & mask) {
        const uint64_t entry = slots[slot];
        if (entry == 0 || ((entry >> 32) == tag && members[(entry & UINT32_MAX) - 1].name == name)) return slot;
    }
}

void PreparedSchema::Shape::index() {
    // Open addressing in one block, at most half full: a template may name a great many members, and
    // a table of nodes would cost an allocation and cache misses for each.
    slots.assign(std::bit_ceil(2 * members.size()), 0);
    // Seventeen members, the fewest that are indexed, get bit_ceil(34) = 64 slots, and the power
    // of two lets `slotOf` wrap with a mask.
    isFirstOfName.resize(members.size());
    for (size_t position = 0; position < members.size(); ++position) {
        const size_t hash = std::hash<std::string_view>{}(members[position].name);
        const size_t slot = slotOf(members[position].name, hash);
        // An occupied slot means that the name was entered before, so the earlier position stays.
        // For position 4 and a hash with upper half 0x1234ABCD the entry is 0x1234ABCD00000005;
        // the added 1 keeps 0 free to mean empty.
        isFirstOfName[position] = slots[slot] == 0;
        if (isFirstOfName[position]) slots[slot] = (uint64_t{hash} >> 32 << 32) | (position + 1);
    }
}

// Reads a template object once and returns the cached result afterwards. The reference stays valid
// while deeper levels add shapes of their own, since `unordered_map` does not move its elements
// when it grows; `matchProperties` holds one across such calls.
const TemplateMatcher::Shape& TemplateMatcher::shapeOf(Node pattern, bool isLasting) {
    auto& shapes = isLasting && schema_ ? schema_->shapes_ : shapes_;
    const auto [entry, isNew] = shapes.try_emplace(pattern.identity());
    Shape& shape = entry->second;
    if (!isNew) return shape;
    shape.members = QZ::Json::membersOf(pattern);
    bool hasRequired = false;
    for (const auto& [name, value] : shape.members) {
        if (name == kRequired && !hasRequired) {
            for (const Node item : QZ::Json::itemsOf(value)) {
                if (item.isString()) shape.required.push_back(item.view());
            }
            // A list without any string does not count, so a later member of the same name can
            // still supply the required names.
            hasRequired = !shape.required.empty();
        }
        if (name == kCritical && !shape.critical) {
            shape.critical = value;
            if (isPrintable(value)) shape.criticalText = value.compactText();
        }
        if (name == kKey) shape.isMap = true;
    }
    // Past the slots' range a scan does, for an object that no document of this world holds.
    if (shape.members.size() > kIndexedMembers && shape.members.size() < UINT32_MAX / 2) shape.index();
    return shape;
}

// The type's items are printed into a set on first use, and the content's text is then looked up
// in it. Text keeps kinds apart: the string "1" prints with its quotes and does not equal the
// number 1.
Detail TemplateMatcher::matchAllowedValue(Node type, Node content, bool isLasting) {
    // A value is compared as text, which is printed recursively: past the limit it is refused unprinted.
    if (depth_ + QZ::Json::nestingOf(content, kMaxContentDepth) > kMaxContentDepth) {
        return Detail::ContentJsonStructureInvalid;
    }
    auto& allowedValues = isLasting && schema_ ? schema_->allowedValues_ : allowedValues_;
    const auto [entry, isNew] = allowedValues.try_emplace(type.identity());
    if (isNew) {
        for (const Node item : QZ::Json::itemsOf(type)) {
            // An item too deep to print is left out of the set, so no content can match it.
            if (isPrintable(item)) entry->second.insert(item.compactText());
        }
    }
    return entry->second.contains(content.compactText()) ? Detail::Success : Detail::PropertyValueUnmatched;
}

// Containers descend level by level, a named reference is resolved, and any other pattern has done
// its work once the kinds agree.
Detail TemplateMatcher::matchValue(const Place& place, Node content, Node pattern) {
    if (!isSameKind(content, pattern)) return Detail::PropertyTypeUnmatched;
    if (pattern.isArray() || pattern.isObject()) {
        // Counts this container in `depth_` for as long as it is being matched.
        const Nesting nesting(depth_, kMaxContentDepth);
        if (nesting.isTooDeep()) return Detail::ContentJsonStructureInvalid;
        return pattern.isArray() ? matchArray(place, content, pattern) : matchObject(place, content, pattern);
    }
    const std::string_view name = pattern.view();
    if (name.empty() || name == kValue) return acceptAnything(content, depth_);
    return matchReference(place, content, std::string(name));
}

// `outerDepth` excludes `content` itself, because `nestingOf` counts it. Callers that have already
// entered the container therefore pass `depth_ - 1`: with `depth_` at 4 for an array, 3 is passed
// and the array adds its own level.
Detail TemplateMatcher::acceptAnything(Node content, size_t outerDepth) const {
    if (!content.isArray() && !content.isObject())
        return outerDepth <= kMaxContentDepth ? Detail::Success : Detail::ContentJsonStructureInvalid;
    // Nothing descends here, yet what passes is printed and parsed again, so the limit holds all the same.
    const bool fits = outerDepth + QZ::Json::nestingOf(content, kMaxContentDepth) <= kMaxContentDepth;
    return fits ? Detail::Success : Detail::ContentJsonStructureInvalid;
}

Detail TemplateMatcher::matchArray(const Place& place, Node content, Node pattern) {
    const Node itemPattern = pattern.item(0);
    // An empty pattern array takes an array of anything.
    if (!itemPattern) return acceptAnything(content, depth_ - 1);
    qzAssert(pattern.size() == 1);
    for (size_t index = 0; index < content.size(); ++index) {
        // Elements add a step to the trail but no key to `place`: all of them share one pattern,
        // and `holdsKeyPath` steps through arrays by itself.
        trail_.push_back({{}, index, true});
        const Detail detail = matchValue(place, content.item(index), itemPattern);
        if (detail != Detail::Success) {
            fixPath();
            return detail;
        }
        // Popped on success alone. After a failure the trail still points at the refused value,
        // also for the callers that return the detail.
        trail_.pop_back();
    }
    return Detail::Success;
}

Detail TemplateMatcher::matchObject(const Place& place, Node content, Node pattern) {
    using QZ::Json::PlaceMember;
    // An empty pattern object takes any object, with no look at critical or required members.
    if (pattern.size() == 0) return acceptAnything(content, depth_ - 1);
    const Shape& shape = shapeOf(pattern, place.isLasting);
    std::vector<PlaceMember> members = QZ::Json::membersOf(content);
    const auto critical = std::ranges::find(members, std::string_view(kCritical), &PlaceMember::name);
    if (!haveSameCriticalList(critical != members.end() ? critical->value : Node(), shape.critical,
                              shape.criticalText)) {
        return Detail::CriticalDefinitionUnmatched;
    }
    // The set of names is built only for templates that require something. The missing name is
    // pushed onto the trail, so the path reported is that of the absent property; the first one
    // missing in the list's order is named.
    if (!shape.required.empty()) {
        std::unordered_set<std::string_view> names;
        for (const PlaceMember& member : members) names.insert(member.name);
        for (const std::string_view name : shape.required) {
            if (names.contains(name)) continue;
            trail_.push_back({name});
            fixPath();
            return Detail::RequiredPropertyNotFound;
        }
    }
    // Reserved members are matched by nothing below.
    for (const PlaceMember& member : members) {
        if (isReserved(member.name) && acceptAnything(member.value, depth_) != Detail::Success) {
            trail_.push_back({member.name});
            fixPath();
            return Detail::ContentJsonStructureInvalid;
        }
    }
    // Works on this call's own list of members and leaves the content as it is.
    std::erase_if(members, [](const PlaceMember& member) { return isReserved(member.name); });
    return matchProperties(place, members, shape);
}

Detail TemplateMatcher::matchProperties(const Place& place, std::vector<QZ::Json::PlaceMember>& properties,
                                        const Shape& shape) {
    using QZ::Json::PlaceMember;
    size_t next = 0;
    const auto patternOf = [&](std::string_view key) { return shape.find(key, next); };
    // A wrong value is reported in preference to an undefined name.
    if (!shape.isMap) {
        const auto isDefined = [&](const PlaceMember& member) { return bool(patternOf(member.name)); };
        // Nearly always every name is defined, and a partition would copy the members.
        if (!std::ranges::all_of(properties, isDefined)) {
            // Moves undefined names behind the defined ones, both in their old order. For content
            // x, a with x undefined and a holding a wrong value, a is matched first and its error
            // is the one returned.
            next = 0;
            std::ranges::stable_partition(properties, isDefined);
        }
        // The pass above moved `next` on; starting again from the front lets the walk below find
        // members in template order without hashing.
        next = 0;
    }

    Place inner = place;
    // One slot at the end of the copied keys is overwritten for each property. The reference would
    // dangle if anything were added to `inner.keys` inside the loop.
    std::string_view& key = inner.keys.emplace_back();
    for (const PlaceMember& property : properties) {
        // In a map every property is matched against the one pattern under `kKey`, and that key
        // goes into `inner` since the template knows no other. The trail takes the real name, for
        // the message.
        key = shape.isMap ? std::string_view(kKey) : property.name;
        trail_.push_back({property.name});
        const Node memberPattern = patternOf(key);
        const Detail detail =
            memberPattern ? matchValue(inner, property.value, memberPattern) : Detail::PropertyUndefined;
        if (detail != Detail::Success) {
            fixPath();
            return detail;
        }
        trail_.pop_back();
    }
    return Detail::Success;
}

// Resolves a name found in a pattern. A type must be an array and a template an object; a
// reference that finds nothing suitable asserts and, if that returns, refuses the value.
Detail TemplateMatcher::matchReference(const Place& place, Node content, const std::string& name) {
    const bool isNew = isNewProperty(place);
    if (isTypeName(name) || isTemplateName(name)) {
        // A combined definition is made for this check; an older property's is the schema's own.
        const bool isLasting = !isNew;
        const Node definition = isNew ? currentCombined(name) : definitionForOldProperty(name);
        if (definition && isTypeName(name) && definition.isArray()) {
            return matchAllowedValue(definition, content, isLasting);
        }
        if (definition && isTemplateName(name) && definition.isObject()) {
            // The keys start empty again, as they are counted from the root of the named template.
            // `isNew` is passed down, so whatever lies inside a new property is new too.
            return matchValue({name, isNew, {}, isLasting}, content, definition);
        }
    } else {
        logValidation("validate_json_value_string:unreferenced_type_or_template:" + name);
    }
    qzAssert(false);
    return Detail::PropertyValueUnmatched;
}

// Steps a, index 0, b give "a[0].b". Calls after the first change nothing until `matchBlock`
// resets the flag.
void TemplateMatcher::fixPath() {
    if (std::exchange(isPathFixed_, true)) return;
    path_.clear();
    for (const Step& step : trail_) {
        if (step.isIndex)
            path_ += '[' + std::to_string(step.index) + ']';
        else
            join(path_, step.name);
    }
}

// A property is old when the template, combined up to the last block matched, already holds its
// key path.
bool TemplateMatcher::isNewProperty(const Place& place) {
    if (place.isNew || iteratedVersions_.empty()) return true;
    const std::string name(place.templateName);
    Combined& known = previous_[name];
    // Brings the stored combination up to that version first: a template that recent blocks did
    // not use as new may lag behind.
    extend(known, name, iteratedVersions_.back());
    return !holdsKeyPath(Node::of(known.holder.get()), place.keys);
}

// Returns the leading entries whose `firstBlock` is not past the current block. For 0, 0, 2 and
// block 1 these are the first two.
std::span<const TemplateMatcher::Definition> TemplateMatcher::definitionsOf(const std::string& name) const {
    if (!schema_) return {};
    const auto found = schema_->definitions_.find(name);
    if (found == schema_->definitions_.end()) return {};
    const std::vector<Definition>& all = found->second;
    const auto end = std::ranges::partition_point(
        all, [this](const Definition& definition) { return definition.firstBlock <= blockIndex_; });
    return {all.begin(), end};
}

// Compares version texts for equality, and where several definitions share a version the first one
// gathered is taken.
Node TemplateMatcher::definitionAt(const std::string& name, const std::string& version) const {
    const std::span<const Definition> definitions = definitionsOf(name);
    const auto found = std::ranges::find(definitions, version, &Definition::version);
    return found != definitions.end() ? found->value : Node();
}

// A type has to be defined in the current version itself. A template falls back to the newest
// earlier block that defines it.
Node TemplateMatcher::definitionForOldProperty(const std::string& name) const {
    Node definition = definitionAt(name, currentVersion_);
    if (isTypeName(name)) return definition;
    for (auto version = iteratedVersions_.rbegin(); !definition && version != iteratedVersions_.rend(); ++version) {
        definition = definitionAt(name, *version);
    }
    return definition;
}

// Built at most once per block, from a copy: `previous_` must go on describing the state before
// this block, because `isNewProperty` asks it while the block is still being matched.
Node TemplateMatcher::currentCombined(const std::string& name) {
    const auto [entry, isFirstUse] = current_.try_emplace(name);
    if (isFirstUse) {
        if (const Combined& earlier = previous_[name]; earlier.holder) {
            entry->second.version = earlier.version;
            entry->second.holder = Node::of(earlier.holder.get()).copy();
        }
        extend(entry->second, name, currentVersion_);
    }
    return Node::of(entry->second.holder.get());
}

// Merges the definitions after `combined.version` up to and including `version`: types gain items,
// templates gain members.
void TemplateMatcher::extend(Combined& combined, const std::string& name, const std::string& version) {
    // Read once, before the loop. When starting from nothing, several definitions of the same
    // version are then all merged; when continuing, those up to the version reached are skipped as
    // already included.
    const bool isBegun = combined.holder != nullptr;
    if (isBegun && combined.version == version) return;
    for (const Definition& definition : definitionsOf(name)) {
        if (helper_.compareVersions(definition.version, version) > 0) break;
        if (isBegun && helper_.compareVersions(definition.version, combined.version) <= 0) continue;
        if (!combined.holder) {
            combined.holder = definition.value.copy();
        } else if (isTypeName(name)) {
            for (const Node item : QZ::Json::itemsOf(definition.value))
                QZ::Json::appendItemCopy(*combined.holder, item, QZ::Json::kMaxDepth);
        } else {
            mergeTemplate(combined.holder.get(), definition.value, name);
        }
    }
    combined.version = version;
}

namespace {

// In the order of the details. Hosts compare these texts, misspelling included.
constexpr const char* kMessages[] = {
    "",
    "Json schema parses failed.",
    "Content json parses failed.",
    "Content json structure is invalid.",
    "Content json vesrion block is missing",
    "Content json version block is undefined.",
    "Content json resources structure is unmatched.",
    "Content json critical definition is unmatched",
    "Content json property is required but not found",
    "Content json property is undefined.",
    "Content json property type is unmatched.",
    "Content json property value is unmatched.",
};

CheckResult refuse(const std::string& logTag, Detail detail, const std::string& version = {}) {
    logValidation("validate_content:content_json_" + logTag + version);
    return {detail, version};
}

}  // namespace

// The detail's value is the index into `kMessages`. Version 1.0 and path a[0].b append " (version:
// 1.0, property: a[0].b)"; without a version the path is left out too.
std::string messageOf(const CheckResult& result) {
    std::string message = kMessages[static_cast<size_t>(result.detail)];
    if (result.version.empty()) return message;
    return message + " (version: " + result.version + (result.path.empty() ? "" : ", property: " + result.path) + ')';
}

/// Up to this many, blocks are sorted in place.
constexpr size_t kFewBlocks = 16;

// Returns the first refusal, or a default result for success. Saving demands exactly the schema's
// versions, whereas `Load` tolerates a document that ends before the newest schema blocks or has
// blocks the schema does not define.
CheckResult checkContent(PreparedSchema& schema, Node content, QZ::JsonSchemaValidator::ValidateMode mode) {
    using QZ::JsonSchemaValidator::ValidateMode;
    if (!isContentStructure(content)) return refuse("structure_invalid", Detail::ContentJsonStructureInvalid);
    ICSJsonForwardCompatibleSaveLoadHelper& helper = schema.helper();
    // By version, sorted so that a repeat is found beside its twin and the lowest that no block of the
    // schema names comes first; the names are views of the content, which outlives the check.
    std::vector<std::pair<std::string_view, Node>> unchecked;
    for (const Node block : blocksOf(content)) unchecked.emplace_back(block.member(kVersion).view(), block);
    // The newest block, whatever the order of the document: the loader takes them in version order.
    std::string lastVersion;
    // The first block sets the start value, so an empty text is not compared as a version. This
    // uses the helper's order; the sort below uses plain text order, which serves lookups alone.
    for (size_t index = 0; index < unchecked.size(); ++index) {
        const std::string version(unchecked[index].first);
        if (index == 0 || helper.compareVersions(lastVersion, version) < 0) lastVersion = version;
    }
    // A document holds a few blocks, which an insertion sort orders without a buffer.
    if (unchecked.size() <= kFewBlocks) {
        for (size_t sorted = 1; sorted < unchecked.size(); ++sorted) {
            for (size_t index = sorted; index > 0 && unchecked[index].first < unchecked[index - 1].first; --index)
                std::swap(unchecked[index], unchecked[index - 1]);
        }
    } else {
        std::ranges::stable_sort(unchecked, {}, &std::pair<std::string_view, Node>::first);
    }
    if (std::ranges::adjacent_find(unchecked, {}, &std::pair<std::string_view, Node>::first) != unchecked.end()) {
        return refuse("structure_invalid", Detail::ContentJsonStructureInvalid);
    }
    // A block already taken has a null node and counts as absent, while its version text stays in
    // place and keeps the list sorted for the binary search.
    const auto storedOf = [&](std::string_view version) {
        const auto found = std::ranges::lower_bound(unchecked, version, {}, &std::pair<std::string_view, Node>::first);
        return found != unchecked.end() && found->first == version && found->second ? found : unchecked.end();
    };

    TemplateMatcher matcher(helper, &schema);
    const size_t blockDepth = content.isArray() ? 2 : 1;
    const std::vector<PreparedSchema::Block>& ordered = schema.ordered();
    // A load takes every stored block that the schema defines, so none of them may be left unchecked,
    // even where versions of mixed forms do not compare as one order.
    size_t present = 0;
    for (size_t index = 0; index < ordered.size(); ++index) {
        // Ends as one past the last schema block with stored content. For schema versions 1, 2, 3
        // and content 1, 3 it is 3, so the missing 2 is refused in either mode; for content 1, 2
        // it is 2, and `Load` stops at 3.
        if (storedOf(ordered[index].version) != unchecked.end()) present = index + 1;
    }
    for (size_t index = 0; index < ordered.size(); ++index) {
        const std::string& version = ordered[index].version;
        const auto stored = storedOf(version);
        const bool isNewer = index >= present && helper.compareVersions(lastVersion, version) < 0;
        if (stored == unchecked.end() && mode == ValidateMode::Load && isNewer) break;
        if (stored == unchecked.end()) {
            return refuse("version_block_missing: version ", Detail::VersionBlockMissing, version);
        }
        // Takes the block out of the list, so whatever still has a node after the loop was not
        // claimed by the schema.
        const Node block = std::exchange(stored->second, Node());
        const Detail detail = matcher.matchBlock(block, index, blockDepth);
        if (detail != Detail::Success) return {detail, version, matcher.propertyPath()};
    }
    const auto undefined = std::ranges::find_if(unchecked, [](const auto& entry) { return bool(entry.second); });
    if (mode == ValidateMode::Load || undefined == unchecked.end()) return {};
    return refuse("version_block_undefined: version ", Detail::VersionBlockUndefined, std::string(undefined->first));
}

}  // namespace persistence
