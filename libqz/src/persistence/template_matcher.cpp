#include "persistence/template_matcher.h"

#include <utility>

#include <qz/core/libqz_log.h>

#include "persistence/nesting.h"

namespace persistence {
namespace {

using namespace keywords;

constexpr char kBlockTemplate[] = "_TEMPLATE_ObjectJsonSchema";

void join(std::string& path, std::string_view name) {
    if (!path.empty() && !name.empty()) path += '.';
    path += name;
}

bool isSameKind(Node content, Node pattern) {
    if (pattern.isString()) return content.isString() || !pattern.view().empty();
    return content.type() == pattern.type() && content.isDouble() == pattern.isDouble();
}

bool isPrintable(Node value) {
    return QZ::Json::nestingOf(value, QZ::Json::kMaxDepth) <= QZ::Json::kMaxDepth;
}

bool haveSameCriticalList(Node stored, Node wanted) {
    if (!stored || !wanted) return stored == wanted;
    return isPrintable(stored) && isPrintable(wanted) && stored.compactText() == wanted.compactText();
}

bool holdsKeyPath(Node value, const std::vector<std::string_view>& keys) {
    for (const std::string_view key : keys) {
        if (value && value.isArray()) value = value.item(0);
        value = value.member(key);
    }
    return value && !keys.empty();
}

/// Why two definitions of one place disagree, or null.
const char* conflictBetween(Json earlier, Node later) {
    if (!later || earlier->obtainType() != later.type()) return " value type not match";
    if (earlier->isDouble() != later.isDouble()) return " number type not match";
    if (earlier->obtainString() != later.view()) return " string type not match";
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
    for (Member& member : membersOf(combined)) known.try_emplace(std::move(member.name), member.value);
    std::vector<QZ::Json::PlaceMember> added;
    for (const QZ::Json::PlaceMember& member : QZ::Json::membersOf(later)) {
        if (isReserved(member.name)) continue;
        if (const auto found = known.find(std::string(member.name)); found != known.end())
            mergeTemplate(found->second, member.value, std::string(member.name), depth + 1);
        else
            added.push_back(member);
    }
    std::unordered_set<std::string_view> addedNames;
    for (const auto& [name, value] : added) {
        if (addedNames.insert(name).second)
            QZ::Json::appendCopy(*combined, name, value, QZ::Json::kMaxDepth);
        else
            mergeTemplate(memberOf(combined, std::string(name)), value, std::string(name), depth + 1);
    }
}

}  // namespace

void logValidation(const std::string& line) {
    qzLogCritical("json | json_schema_validator:" + line);
}

void TemplateMatcher::collectDefinitions(Json block) {
    const Node internal = Node::of(block).member(kInternal);
    const std::string version = versionOf(block);
    for (const char* section : {kTypeDefinition, kTemplateDefinition}) {
        for (const auto& [name, value] : QZ::Json::membersOf(internal.member(section))) {
            if (!isReserved(name)) definitions_[std::string(name)].push_back({version, value});
        }
    }
}

Detail TemplateMatcher::matchBlock(Json content, Json schemaBlock, size_t depth) {
    path_.clear();
    trail_.clear();
    isPathFixed_ = false;
    shapes_.clear();
    allowedValues_.clear();
    depth_ = depth - 1;
    currentVersion_ = versionOf(schemaBlock);
    definitions_[kBlockTemplate].push_back({currentVersion_, Node::of(schemaBlock)});
    collectDefinitions(schemaBlock);

    const Node block = Node::of(schemaBlock);
    if (const Node resources = Node::of(content).member(kResources)) {
        const Node pattern = block.member(kResources);
        TemplateMatcher withoutDefinitions(helper_);
        withoutDefinitions.depth_ = depth;
        if (!pattern || withoutDefinitions.matchValue({}, resources, pattern) != Detail::Success) {
            withoutDefinitions.fixPath();
            path_ = withoutDefinitions.path_;
            return Detail::ResourcesStructureUnmatched;
        }
    }
    const Detail detail = matchValue({kBlockTemplate, false, {}}, Node::of(content), block);
    if (detail != Detail::Success) {
        fixPath();
        return detail;
    }

    iteratedVersions_.push_back(currentVersion_);
    shapes_.clear();
    allowedValues_.clear();
    for (auto& [name, combined] : current_) previous_[name] = std::move(combined);
    current_.clear();
    path_.clear();
    return Detail::Success;
}

/// Below this many members a scan is cheaper than a hash.
constexpr size_t kIndexedMembers = 16;

Node TemplateMatcher::Shape::find(std::string_view name, size_t& next) const {
    if (index.empty()) {
        const auto found = std::ranges::find(members, name, &QZ::Json::PlaceMember::name);
        return found != members.end() ? found->value : Node();
    }
    if (next >= members.size() || members[next].name != name || !isFirstOfName[next]) {
        const auto found = index.find(name);
        if (found == index.end()) return Node();
        next = found->second;
    }
    return members[next++].value;
}

const TemplateMatcher::Shape& TemplateMatcher::shapeOf(Node pattern) {
    const auto [entry, isNew] = shapes_.try_emplace(pattern.identity());
    Shape& shape = entry->second;
    if (!isNew) return shape;
    shape.members = QZ::Json::membersOf(pattern);
    bool hasRequired = false;
    for (const auto& [name, value] : shape.members) {
        if (name == kRequired && !hasRequired) {
            for (const Node item : QZ::Json::itemsOf(value)) {
                if (item.isString()) shape.required.push_back(item.view());
            }
            hasRequired = !shape.required.empty();
        }
        if (name == kCritical && !shape.critical) shape.critical = value;
        if (name == kKey) shape.isMap = true;
    }
    if (shape.members.size() > kIndexedMembers) {
        shape.index.reserve(shape.members.size());
        shape.isFirstOfName.resize(shape.members.size());
        for (size_t position = 0; position < shape.members.size(); ++position) {
            shape.isFirstOfName[position] = shape.index.try_emplace(shape.members[position].name, position).second;
        }
    }
    return shape;
}

Detail TemplateMatcher::matchAllowedValue(Node type, Node content) {
    // A value is compared as text, which is printed recursively: past the limit it is refused unprinted.
    if (depth_ + QZ::Json::nestingOf(content, kMaxContentDepth) > kMaxContentDepth) {
        return Detail::ContentJsonStructureInvalid;
    }
    const auto [entry, isNew] = allowedValues_.try_emplace(type.identity());
    if (isNew) {
        for (const Node item : QZ::Json::itemsOf(type)) {
            if (isPrintable(item)) entry->second.insert(item.compactText());
        }
    }
    return entry->second.contains(content.compactText()) ? Detail::Success : Detail::PropertyValueUnmatched;
}

Detail TemplateMatcher::matchValue(const Place& place, Node content, Node pattern) {
    if (!isSameKind(content, pattern)) return Detail::PropertyTypeUnmatched;
    if (pattern.isArray() || pattern.isObject()) {
        const Nesting nesting(depth_, kMaxContentDepth);
        if (nesting.isTooDeep()) return Detail::ContentJsonStructureInvalid;
        return pattern.isArray() ? matchArray(place, content, pattern) : matchObject(place, content, pattern);
    }
    const std::string_view name = pattern.view();
    if (name.empty() || name == kValue) return acceptAnything(content, depth_);
    return matchReference(place, content, std::string(name));
}

Detail TemplateMatcher::acceptAnything(Node content, size_t outerDepth) const {
    // Nothing descends here, yet what passes is printed and parsed again, so the limit holds all the same.
    const bool fits = outerDepth + QZ::Json::nestingOf(content, kMaxContentDepth) <= kMaxContentDepth;
    return fits ? Detail::Success : Detail::ContentJsonStructureInvalid;
}

Detail TemplateMatcher::matchArray(const Place& place, Node content, Node pattern) {
    const Node itemPattern = pattern.item(0);
    if (!itemPattern) return acceptAnything(content, depth_ - 1);
    qzAssert(pattern.size() == 1);
    for (size_t index = 0; index < content.size(); ++index) {
        trail_.push_back({{}, index, true});
        const Detail detail = matchValue(place, content.item(index), itemPattern);
        if (detail != Detail::Success) {
            fixPath();
            return detail;
        }
        trail_.pop_back();
    }
    return Detail::Success;
}

Detail TemplateMatcher::matchObject(const Place& place, Node content, Node pattern) {
    using QZ::Json::PlaceMember;
    if (pattern.size() == 0) return acceptAnything(content, depth_ - 1);
    const Shape& shape = shapeOf(pattern);
    std::vector<PlaceMember> members = QZ::Json::membersOf(content);
    const auto critical = std::ranges::find(members, std::string_view(kCritical), &PlaceMember::name);
    if (!haveSameCriticalList(critical != members.end() ? critical->value : Node(), shape.critical)) {
        return Detail::CriticalDefinitionUnmatched;
    }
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
        std::ranges::stable_partition(properties,
                                      [&](const PlaceMember& member) { return bool(patternOf(member.name)); });
        next = 0;
    }

    Place inner = place;
    std::string_view& key = inner.keys.emplace_back();
    for (const PlaceMember& property : properties) {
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

Detail TemplateMatcher::matchReference(const Place& place, Node content, const std::string& name) {
    const bool isNew = isNewProperty(place);
    if (isTypeName(name) || isTemplateName(name)) {
        const Node definition = isNew ? currentCombined(name) : definitionForOldProperty(name);
        if (definition && isTypeName(name) && definition.isArray()) {
            return matchAllowedValue(definition, content);
        }
        if (definition && isTemplateName(name) && definition.isObject()) {
            return matchValue({name, isNew, {}}, content, definition);
        }
    } else {
        logValidation("validate_json_value_string:unreferenced_type_or_template:" + name);
    }
    qzAssert(false);
    return Detail::PropertyValueUnmatched;
}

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

bool TemplateMatcher::isNewProperty(const Place& place) {
    if (place.isNew || iteratedVersions_.empty()) return true;
    const std::string name(place.templateName);
    Combined& known = previous_[name];
    extend(known, name, iteratedVersions_.back());
    return !holdsKeyPath(Node::of(known.holder.get()), place.keys);
}

Node TemplateMatcher::definitionAt(const std::string& name, const std::string& version) {
    const std::vector<Definition>& definitions = definitions_[name];
    const auto found = std::ranges::find(definitions, version, &Definition::version);
    return found != definitions.end() ? found->value : Node();
}

Node TemplateMatcher::definitionForOldProperty(const std::string& name) {
    Node definition = definitionAt(name, currentVersion_);
    if (isTypeName(name)) return definition;
    for (auto version = iteratedVersions_.rbegin(); !definition && version != iteratedVersions_.rend(); ++version) {
        definition = definitionAt(name, *version);
    }
    return definition;
}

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

void TemplateMatcher::extend(Combined& combined, const std::string& name, const std::string& version) {
    const bool isBegun = combined.holder != nullptr;
    if (isBegun && combined.version == version) return;
    for (const Definition& definition : definitions_[name]) {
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

}  // namespace persistence
