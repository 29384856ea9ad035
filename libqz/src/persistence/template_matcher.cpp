#include "persistence/template_matcher.h"

#include <qz/core/libqz_log.h>

namespace persistence {
namespace {

using namespace keywords;

constexpr char kBlockTemplate[] = "_TEMPLATE_ObjectJsonSchema";

std::string joined(const std::string& path, const std::string& name) {
    return path.empty() || name.empty() ? path + name : path + '.' + name;
}

bool isSameKind(Json content, Json pattern) {
    if (pattern->isString()) return content->isString() || !pattern->obtainString().empty();
    return content->obtainType() == pattern->obtainType() && content->isDouble() == pattern->isDouble();
}

bool haveSameCriticalList(Json content, Json pattern) {
    Json stored = memberOf(content, kCritical);
    Json wanted = memberOf(pattern, kCritical);
    return stored && wanted ? stored->obtainJsonString() == wanted->obtainJsonString() : stored == wanted;
}

bool findValueInArray(Json array, Json value) {
    const std::string text = value->obtainJsonString();
    return std::ranges::any_of(itemsOf(array), [&](Json item) { return item->obtainJsonString() == text; });
}

bool holdsKeyPath(Json value, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        if (value && value->isArray()) value = value->obtainArrayItem(0);
        value = memberOf(value, key);
    }
    return value && !keys.empty();
}

/// Why two definitions of one place disagree, or null.
const char* conflictBetween(Json earlier, Json later) {
    if (!later || earlier->obtainType() != later->obtainType()) return " value type not match";
    if (earlier->isDouble() != later->isDouble()) return " number type not match";
    if (earlier->obtainString() != later->obtainString()) return " string type not match";
    if (earlier->isArray() &&
        (earlier->obtainArraySize() != later->obtainArraySize() || later->obtainArraySize() > 1)) {
        return " array type not match";
    }
    return nullptr;
}

void mergeTemplate(Json combined, Json later, const std::string& key) {
    if (const char* conflict = conflictBetween(combined, later)) {
        logValidation("verify_json_value_for_template_json_combination: key: " + key + conflict);
        qzAssert(false);
    }
    if (!later || combined->obtainType() != later->obtainType()) return;
    if (combined->isArray() && combined->obtainArraySize() > 0) {
        mergeTemplate(combined->obtainArrayItem(0), later->obtainArrayItem(0), "array[0]");
    }
    for (const Member& member : propertiesOf(later)) {
        if (Json known = memberOf(combined, member.name))
            mergeTemplate(known, member.value, member.name);
        else
            combined->addKeyValue(member.name, member.value, false);
    }
}

Document holderOf(Json value) {
    auto holder = std::make_unique<COJson>();
    holder->addArrayItem(value, false);
    return holder;
}

}  // namespace

void logValidation(const std::string& line) {
    qzLogCritical("json | json_schema_validator:" + line);
}

void TemplateMatcher::collectDefinitions(Json block) {
    Json internal = memberOf(block, kInternal);
    for (const char* section : {kTypeDefinition, kTemplateDefinition}) {
        for (const Member& member : propertiesOf(memberOf(internal, section))) {
            definitions_[member.name].push_back({versionOf(block), member.value});
        }
    }
}

Detail TemplateMatcher::matchBlock(Json content, Json schemaBlock) {
    currentVersion_ = versionOf(schemaBlock);
    definitions_[kBlockTemplate].push_back({currentVersion_, schemaBlock});
    collectDefinitions(schemaBlock);

    if (Json resources = memberOf(content, kResources)) {
        Json pattern = memberOf(schemaBlock, kResources);
        TemplateMatcher withoutDefinitions(helper_);
        if (!pattern || withoutDefinitions.matchValue({}, resources, pattern) != Detail::Success) {
            path_ = withoutDefinitions.path_;
            return Detail::ResourcesStructureUnmatched;
        }
    }
    const Detail detail = matchValue({kBlockTemplate, false, {}}, content, schemaBlock);
    if (detail != Detail::Success) return detail;

    iteratedVersions_.push_back(currentVersion_);
    for (auto& [name, combined] : current_) previous_[name] = std::move(combined);
    current_.clear();
    path_.clear();
    return Detail::Success;
}

Detail TemplateMatcher::matchValue(const Place& place, Json content, Json pattern) {
    if (!isSameKind(content, pattern)) return Detail::PropertyTypeUnmatched;
    if (pattern->isArray()) return matchArray(place, content, pattern);
    if (pattern->isObject()) return matchObject(place, content, pattern);
    const std::string name = pattern->obtainString();
    return name.empty() || name == kValue ? Detail::Success : matchReference(place, content, name);
}

Detail TemplateMatcher::matchArray(const Place& place, Json content, Json pattern) {
    Json itemPattern = pattern->obtainArrayItem(0);
    if (!itemPattern) return Detail::Success;
    qzAssert(pattern->obtainArraySize() == 1);
    const std::string base = path_;
    for (uint64_t index = 0; index < content->obtainArraySize(); ++index) {
        path_ = base + '[' + std::to_string(index) + ']';
        const Detail detail = matchValue(place, content->obtainArrayItem(index), itemPattern);
        if (detail != Detail::Success) return detail;
    }
    return Detail::Success;
}

Detail TemplateMatcher::matchObject(const Place& place, Json content, Json pattern) {
    if (pattern->obtainArraySize() == 0) return Detail::Success;
    if (!haveSameCriticalList(content, pattern)) return Detail::CriticalDefinitionUnmatched;
    for (const std::string& name : stringsOf(memberOf(pattern, kRequired))) {
        if (content->hasJsonValue(name)) continue;
        path_ = joined(path_, name);
        return Detail::RequiredPropertyNotFound;
    }
    return matchProperties(place, content, pattern);
}

Detail TemplateMatcher::matchProperties(const Place& place, Json content, Json pattern) {
    const std::string base = path_;
    const bool isMap = pattern->hasJsonValue(kKey);
    std::vector<Member> properties = propertiesOf(content);
    // A wrong value is reported in preference to an undefined name.
    if (!isMap) {
        std::ranges::stable_partition(properties,
                                      [&](const Member& member) { return pattern->hasJsonValue(member.name); });
    }

    Place inner = place;
    std::string& key = inner.keys.emplace_back();
    for (const Member& property : properties) {
        key = isMap ? kKey : property.name;
        path_ = joined(base, property.name);
        Json memberPattern = memberOf(pattern, key);
        const Detail detail =
            memberPattern ? matchValue(inner, property.value, memberPattern) : Detail::PropertyUndefined;
        if (detail != Detail::Success) return detail;
    }
    return Detail::Success;
}

Detail TemplateMatcher::matchReference(const Place& place, Json content, const std::string& name) {
    const bool isNew = isNewProperty(place);
    if (isTypeName(name) || isTemplateName(name)) {
        Json definition = isNew ? currentCombined(name) : definitionForOldProperty(name);
        if (definition && isTypeName(name) && definition->isArray()) {
            return findValueInArray(definition, content) ? Detail::Success : Detail::PropertyValueUnmatched;
        }
        if (definition && isTemplateName(name) && definition->isObject()) {
            return matchValue({name, isNew, {}}, content, definition);
        }
    } else {
        logValidation("validate_json_value_string:unreferenced_type_or_template:" + name);
    }
    qzAssert(false);
    return Detail::PropertyValueUnmatched;
}

bool TemplateMatcher::isNewProperty(const Place& place) {
    if (place.isNew || iteratedVersions_.empty()) return true;
    Combined& known = previous_[place.templateName];
    extend(known, place.templateName, iteratedVersions_.back());
    return !holdsKeyPath(known.value(), place.keys);
}

Json TemplateMatcher::definitionAt(const std::string& name, const std::string& version) {
    const std::vector<Definition>& definitions = definitions_[name];
    const auto found = std::ranges::find(definitions, version, &Definition::version);
    return found != definitions.end() ? found->value : nullptr;
}

Json TemplateMatcher::definitionForOldProperty(const std::string& name) {
    Json definition = definitionAt(name, currentVersion_);
    if (isTypeName(name)) return definition;
    for (auto version = iteratedVersions_.rbegin(); !definition && version != iteratedVersions_.rend(); ++version) {
        definition = definitionAt(name, *version);
    }
    return definition;
}

Json TemplateMatcher::currentCombined(const std::string& name) {
    const auto [entry, isFirstUse] = current_.try_emplace(name);
    if (isFirstUse) {
        if (const Combined& earlier = previous_[name]; earlier.holder) {
            entry->second = {earlier.version, holderOf(earlier.value())};
        }
        extend(entry->second, name, currentVersion_);
    }
    return entry->second.value();
}

void TemplateMatcher::extend(Combined& combined, const std::string& name, const std::string& version) {
    const bool isBegun = combined.holder != nullptr;
    if (isBegun && combined.version == version) return;
    for (const Definition& definition : definitions_[name]) {
        if (helper_.compareVersions(definition.version, version) > 0) break;
        if (isBegun && helper_.compareVersions(definition.version, combined.version) <= 0) continue;
        if (!combined.holder) {
            combined.holder = holderOf(definition.value);
        } else if (isTypeName(name)) {
            for (Json item : itemsOf(definition.value)) combined.value()->addArrayItem(item, false);
        } else {
            mergeTemplate(combined.value(), definition.value, name);
        }
    }
    combined.version = version;
}

}  // namespace persistence
