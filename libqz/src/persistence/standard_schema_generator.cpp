#include "persistence/standard_schema_generator.h"

#include <cctype>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "persistence/nesting.h"

namespace QZ::JsonForwardCompatible {
namespace {

using namespace keywords;
using namespace persistence;
using persistence::Json;
using STDescription = COStandardJsonSchemaGenerator::STDescription;
using VersionOrder = COStandardJsonSchemaGenerator::VersionOrder;

/// A pattern of exactly the reserved names.
const std::string& reservedNames() {
    static const std::string pattern = [] {
        std::string names;
        for (const std::string_view name : keywords::kReservedKeys) names.append(names.empty() ? "" : "|").append(name);
        return "^(" + names + ")$";
    }();
    return pattern;
}

/// Makes `target` the schema of an object with fixed members, and returns where these go.
Json beginRecord(Json target) {
    target->writeString("type", "object");
    target->writeBool("additionalProperties", false);
    return addObject(target, "properties");
}

/// A reference to a definition: a JSON Pointer (RFC 6901) in a URI fragment (RFC 3986), so that
/// "~" and "/" in a name are escaped, and so is every byte that a fragment cannot hold.
std::string referenceTo(const std::string& definition) {
    constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string reference = "#/$defs/";
    for (const char character : definition) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '~') {
            reference += "~0";
        } else if (character == '/') {
            reference += "~1";
        } else if ((byte < 0x80 && std::isalnum(byte) != 0) || kAllowed.find(character) != std::string_view::npos) {
            reference += character;
        } else {
            reference += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return reference;
}

class Translator {
public:
    Translator(Json output, const VersionOrder& isOlder) : isOlder_(isOlder), output_(output) {}

    /// Takes note of a block's definitions before any is translated: the definition of a name at a
    /// version holds what every definition of the name up to that version holds, in the reusable
    /// documents and in any type. A name that several types define is defined for each of them apart,
    /// from the reusable documents and its own blocks, as the check of each type resolves it.
    void gatherDefinitions(Json block, const std::string& version, const std::string& type = {}) {
        Json internal = memberOf(block, kInternal);
        for (const Member& member : membersOf(memberOf(internal, kTypeDefinition))) {
            typeDefinitions_[member.name].push_back({version, member.value, type});
            if (!type.empty()) definers_[member.name].insert(type);
        }
        for (const Member& pattern : membersOf(memberOf(internal, kTemplateDefinition))) {
            templateDefinitions_[pattern.name].push_back({version, pattern.value, type});
            if (!type.empty()) definers_[pattern.name].insert(type);
        }
    }

    void collectDefinitions(Json block, const std::string& version) {
        Json internal = memberOf(block, kInternal);
        for (const Member& type : membersOf(memberOf(internal, kTypeDefinition))) {
            // A type's values may be of any kind, and a value is accepted when it equals one of them.
            Json target = addDefinition(definitionName(type.name, version));
            if (!target) continue;
            Json values = target->addKeyValue("enum");
            values->writeArray();
            for (Json definition : upTo(type.name, typeDefinitions_[type.name], version)) {
                for (Json value : itemsOf(definition)) values->addArrayItem(value, false);
            }
        }
        for (const Member& pattern : membersOf(memberOf(internal, kTemplateDefinition))) {
            const std::string name = definitionName(pattern.name, version);
            if (names_.contains(name)) continue;
            // Built apart, since translating may add definitions and so move this one.
            const Document combined = combine(pattern.name, version);
            COJson schema;
            schema.writeObject();
            translate(combined ? combined.get() : pattern.value, &schema, version);
            if (names_.insert(name).second) memberOf(output_, "$defs")->addKeyValue(name, &schema, false);
        }
    }

    void translate(Json pattern, Json target, const std::string& version) {
        // A tree that a host built may be deeper than any text: past the parser's limit, anything goes.
        const persistence::Nesting nesting(depth_, QZ::Json::kMaxDepth);
        if (nesting.isTooDeep()) return;
        if (pattern->isObject()) {
            translateObject(pattern, target, version);
        } else if (pattern->isArray()) {
            translateArray(pattern, target, version);
        } else if (pattern->isString()) {
            const std::string name = pattern->obtainString();
            const bool isReference = isTypeName(name) || isTemplateName(name) || name.starts_with("_REUSE_");
            if (isReference && !version.empty()) {
                target->writeString("$ref", referenceTo(definitionName(name, version)));
                referenced_.insert(definitionName(name, version));
            } else if (name != kValue) {
                target->writeString("type", "string");
            }
        } else if (!pattern->isNull()) {
            target->writeString("type", pattern->isBool() ? "boolean" : "number");
        }
    }

    void translateObjectJsons(const std::vector<Member>& types, Json target,
                              const std::vector<STDescription>& descriptions) {
        target->writeString("type", "object");
        if (types.empty()) return target->writeBool("additionalProperties", false);
        Json documents = addObject(target, "additionalProperties");
        if (types.size() == 1) {
            scope_ = types.front().name;
            translate(types.front().value, documents, "");
            return scope_.clear();
        }

        // The first description of an identifier stays.
        std::unordered_map<std::string_view, const STDescription*> byType;
        for (const STDescription& description : descriptions)
            byType.try_emplace(description.objectTypeId, &description);
        Json choices = documents->addKeyValue("anyOf");
        for (const Member& type : types) {
            Json choice = choices->addArrayItem();
            choice->writeObject();
            const auto entry = byType.find(type.name);
            if (entry != byType.end()) {
                const STDescription* found = entry->second;
                choice->writeString("title", found->title);
                choice->writeString("description", found->description);
            }
            scope_ = type.name;
            translate(type.value, choice, "");
        }
        scope_.clear();
    }

    /// A reference to a name that no block defines at its own version resolves, as a property new in
    /// that version does, to definitions of earlier ones: such a definition takes any value.
    void defineMissingReferences() {
        for (const std::string& name : referenced_) {
            if (Json target = addDefinition(name)) target->writeObject();
        }
    }

private:
    /// Null when the name is taken.
    Json addDefinition(const std::string& name) {
        return names_.insert(name).second ? addObject(memberOf(output_, "$defs"), name) : nullptr;
    }

    struct Definition {
        std::string version;
        Json value;
        std::string type;  ///< Empty for a reusable document.
    };

    /// Whether the type being translated defines the name apart from the others.
    bool isScoped(const std::string& name) const {
        const auto definers = definers_.find(name);
        return definers != definers_.end() && definers->second.size() > 1 && definers->second.contains(scope_);
    }

    std::string definitionName(const std::string& name, const std::string& version) const {
        return name + '_' + version + (isScoped(name) ? " (" + scope_ + ')' : "");
    }

    bool isUpTo(const std::string& version, const std::string& last) const {
        return version == last || (isOlder_ && isOlder_(version, last));
    }

    /// The definitions of a name at `version` and the versions before it, in the order gathered.
    std::vector<Json> upTo(const std::string& name, const std::vector<Definition>& definitions,
                           const std::string& version, const std::string& after = {}) const {
        const bool isScopedName = isScoped(name);
        std::vector<Json> found;
        for (const Definition& definition : definitions) {
            const bool isVisible = !isScopedName || definition.type.empty() || definition.type == scope_;
            const bool isNew = after.empty() || !isUpTo(definition.version, after);
            if (isVisible && isNew && isUpTo(definition.version, version)) found.push_back(definition.value);
        }
        return found;
    }

    /// The combination of a template's definitions up to `version`, or null when the earliest is no
    /// object. Versions are combined in their order, each from the one before it, so the work grows
    /// with what is written.
    Document combine(const std::string& name, const std::string& version) {
        Combination& last = combinations_[isScoped(name) ? name + '\n' + scope_ : name];
        const bool continues = last.value && isOlder_ && isOlder_(last.version, version);
        Document combined(continues ? last.value->copy() : nullptr);
        for (Json definition : upTo(name, templateDefinitions_[name], version, continues ? last.version : "")) {
            if (combined) {
                mergeInto(combined.get(), definition);
                continue;
            }
            // The earliest definition keeps its reserved members.
            if (!definition->isObject()) return nullptr;
            combined = std::make_unique<COJson>();
            combined->writeObject();
            for (const Member& member : membersOf(definition)) combined->addKeyValue(member.name, member.value, false);
        }
        if (combined && (!last.value || continues)) {
            last.version = version;
            last.value.reset(combined->copy());
        }
        return combined;
    }

    /// Adds what `source` holds and `target` lacks, as the check of the content combines templates: a
    /// member that both hold keeps the earlier value, and objects and the first items of arrays merge.
    void mergeInto(Json target, Json source) {
        const persistence::Nesting nesting(depth_, QZ::Json::kMaxDepth);
        if (nesting.isTooDeep()) return;
        if (target->isArray() && source->isArray()) {
            if (target->obtainArraySize() > 0 && source->obtainArraySize() > 0) {
                mergeInto(target->obtainArrayItem(0), source->obtainArrayItem(0));
            }
            return;
        }
        if (!target->isObject() || !source->isObject()) return;
        std::unordered_map<std::string, Json> existing;
        for (Member& member : membersOf(target)) existing.try_emplace(std::move(member.name), member.value);
        std::vector<Member> added;
        for (Member& member : propertiesOf(source)) {
            if (const auto found = existing.find(member.name); found != existing.end())
                mergeInto(found->second, member.value);
            else if (existing.try_emplace(member.name, nullptr).second)
                added.push_back(std::move(member));
        }
        // Adding a member moves the others, so the merges come first.
        for (const Member& member : added) target->addKeyValue(member.name, member.value, false);
    }

    size_t depth_ = 0;
    const VersionOrder& isOlder_;
    std::unordered_map<std::string, std::vector<Definition>> typeDefinitions_;
    std::unordered_map<std::string, std::vector<Definition>> templateDefinitions_;
    std::unordered_map<std::string, std::set<std::string>> definers_;  ///< The types that define a name.
    std::string scope_;  ///< The type whose document is translated; empty for the reusable documents.
    struct Combination {
        std::string version;
        Document value;
    };
    std::unordered_map<std::string, Combination> combinations_;  ///< The latest, by name and scope.
    std::unordered_set<std::string> names_;  ///< Of the definitions so far; the first of a name stays.
    std::set<std::string> referenced_;       ///< Definition names that references lead to.

    void translateObject(Json pattern, Json target, const std::string& version) {
        const std::vector<Member> members = membersOf(pattern);
        target->writeString("type", "object");
        if (members.empty()) return;  // Any object.
        // The check of the content passes over members of a value that bear reserved names, so a save
        // keeps them, whatever they hold.
        addObject(addObject(target, "patternProperties"), reservedNames());
        const auto key = std::ranges::find(members, std::string_view(kKey), &Member::name);
        if (key != members.end()) {
            // A map: every other name holds what "_KEY_" says.
            return translate(key->value, addObject(target, "additionalProperties"), version);
        }
        target->writeBool("additionalProperties", false);
        Json properties = addObject(target, "properties");
        for (const Member& member : members) translate(member.value, addObject(properties, member.name), version);
    }

    void translateArray(Json pattern, Json target, const std::string& version) {
        target->writeString("type", "array");
        const std::vector<Json> items = itemsOf(pattern);
        if (items.empty()) return;
        if (!items.front()->hasJsonValue(kMeta)) return translate(items.front(), addObject(target, "items"), version);

        Json positions = target->addKeyValue("prefixItems");
        for (Json item : items) {
            Json position = positions->addArrayItem();
            position->writeObject();
            if (item == items.front())
                translateMetaBlock(item, position, version);
            else if (item->isObject())
                translateVersionBlock(item, position, version);
            else
                translate(item, position, version);
        }
        target->writeBool("items", false);
        target->writeInt("minItems", 2);
    }

    void translateMetaBlock(Json block, Json target, const std::string& version) {
        Json properties = beginRecord(target);
        for (const auto& [name, value] : membersOf(block)) {
            Json property = addObject(properties, name);
            if (value->isString() && (name == kObjectTypeId || name == kObjectTypeDisplayName))
                property->writeString("const", value->obtainString());
            else
                translate(value, property, version);
        }
    }

    void translateVersionBlock(Json block, Json target, std::string version) {
        std::vector<std::string> required;
        if (block->obtainString(kVersion, version)) {
            required.emplace_back(kVersion);
            collectDefinitions(block, version);
        }
        Json properties = beginRecord(target);
        for (const auto& [name, value] : membersOf(block)) {
            // A critical property may be absent, as the check of the content allows. The draft forbids
            // a name twice in "required".
            if (name == kRequired) {
                for (const std::string& item : stringsOf(value)) {
                    if (std::ranges::count(required, item) == 0) required.push_back(item);
                }
            }
            if (name == kInternal || name == kRequired) continue;
            Json property = addObject(properties, name);
            if (name == kResources) {
                property->writeString("type", "object");
                addObject(property, "additionalProperties")->writeString("type", "string");
            } else {
                translate(value, property, version);
            }
        }
        if (!required.empty()) writeStrings(target->addKeyValue("required"), required);
    }

    Json output_;
};

}  // namespace

void COStandardJsonSchemaGenerator::generate(ICOJsonValue& graphTemplate, ICOJsonValue& output,
                                             const std::vector<ICOJsonValue*>& reusables,
                                             const std::vector<STDescription>& descriptions,
                                             const VersionOrder& isOlder) {
    output.writeObject();
    output.writeString("$schema", "https://json-schema.org/draft/2020-12/schema");
    addObject(&output, "$defs");
    Translator translator(&output, isOlder);
    for (Json reusable : reusables) {
        for (Json block : itemsOf(reusable)) {
            if (std::string version; block->obtainString(kVersion, version))
                translator.gatherDefinitions(block, version);
        }
    }
    for (const Member& type : membersOf(memberOf(&graphTemplate, kObjectJsons))) {
        for (Json block : itemsOf(type.value)) {
            if (std::string version; !isMeta(block) && block->obtainString(kVersion, version)) {
                translator.gatherDefinitions(block, version, type.name);
            }
        }
    }
    for (Json reusable : reusables) {
        for (Json block : itemsOf(reusable)) {
            if (std::string version; block->obtainString(kVersion, version)) {
                translator.collectDefinitions(block, version);
            }
        }
    }

    output.writeString("type", "object");
    writeStrings(output.addKeyValue("required"), {kRootObjectUuid, kMetaVersion, kObjectJsons});
    Json properties = addObject(&output, "properties");
    for (const auto& [name, value] : membersOf(&graphTemplate)) {
        if (name == kObjectJsons)
            translator.translateObjectJsons(membersOf(value), addObject(properties, name), descriptions);
        else
            translator.translate(value, addObject(properties, name), "");
    }
    translator.defineMissingReferences();
}

}  // namespace QZ::JsonForwardCompatible
