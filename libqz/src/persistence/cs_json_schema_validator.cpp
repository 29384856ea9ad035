#include <map>
#include <optional>
#include <set>

#include <qz/core/libqz_log.h>

#include "core/own.h"
#include "persistence/template_matcher.h"

namespace {

using namespace keywords;
using namespace persistence;
using QZ::JsonSchemaValidator::ValidateMode;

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

// Every content block of every check comes here, so the blocks are read in place, without handles.

bool areDefinitions(Node section, bool (*isName)(std::string_view), COJsonValueType type) {
    return (!section || section.isObject()) &&
           std::ranges::all_of(QZ::Json::membersOf(section), [&](const QZ::Json::PlaceMember& member) {
               return isName(member.name) && member.value.type() == type;
           });
}

bool isBlock(Node block) {
    using enum COJsonValueType;
    const auto typeOf = [block](std::string_view key) -> std::optional<COJsonValueType> {
        const Node member = block.member(key);
        return member ? std::optional(member.type()) : std::nullopt;
    };
    const auto isAbsentOrOf = [&](COJsonValueType type, std::string_view key) {
        const auto found = typeOf(key);
        return !found || *found == type;
    };
    if (!block.isObject() || typeOf(kVersion) != String || !isAbsentOrOf(Object, kInternal) ||
        typeOf(kTypeDefinition) || typeOf(kTemplateDefinition) || !isAbsentOrOf(Array, kCritical) ||
        !isAbsentOrOf(Object, kResources) || !isAbsentOrOf(Array, kRequired)) {
        return false;
    }
    const Node internal = block.member(kInternal);
    return !internal || (areDefinitions(internal.member(kTypeDefinition), isTypeName, Array) &&
                         areDefinitions(internal.member(kTemplateDefinition), isTemplateName, Object));
}

bool validateJsonStructure(Json json) {
    const Node document = Node::of(json);
    if (document.isObject()) return isBlock(document);
    return document.isArray() && std::ranges::all_of(QZ::Json::itemsOf(document), isBlock);
}

bool checkStructure(Json document, const std::string& logTag) {
    if (validateJsonStructure(document)) return true;
    logValidation(logTag + logTextOf(document));
    return false;
}

Document parse(const std::string& text, const std::string& logTag) {
    auto document = std::make_unique<COJson>(text);
    if (document->getIsValidJson()) return document;
    logValidation(logTag + text);
    return nullptr;
}

struct ParsedSchema {
    Document schema;  ///< Null when any text did not parse.
    std::vector<Document> reusables;
};

ParsedSchema parseSchema(const std::string& schema, const std::vector<std::string>& reusables,
                         const std::string& logTag) {
    ParsedSchema parsed{parse(schema, logTag), {}};
    for (const std::string& text : reusables) {
        if (!parsed.schema || !parsed.reusables.emplace_back(parse(text, logTag))) return {};
    }
    return parsed;
}

bool arePresent(const ICOJsonValue* schema, const std::vector<Json>& reusables) {
    const bool present = schema && std::ranges::count(reusables, nullptr) == 0;
    qzAssert(present);
    return present;
}

class CSJsonSchemaValidator final : public ICSJsonSchemaValidator {
public:
    explicit CSJsonSchemaValidator(QZ::ICSAppFactory* app)
        : helper_(own(app->obtainCSJsonForwardCompatibleSaveLoadHelperFactory()->create())) {}

    bool validateSchema(const std::string& schema, const std::vector<std::string>& reusables) override {
        const ParsedSchema parsed = parseSchema(schema, reusables, "validate_schema:json_schema_parse_failed:");
        return parsed.schema && validateSchema(parsed.schema.get(), pointersTo(parsed.reusables));
    }

    bool validateSchema(const ICOJsonValue* schema, const std::vector<Json>& reusables) override {
        if (!arePresent(schema, reusables)) return false;
        if (!checkStructure(schema->obtainObject(), "validate_schema:json_schema_structure_invalid:")) return false;
        for (Json reusable : reusables) {
            if (!checkStructure(reusable, "validate_schema:reusable_json_schema_structure_invalid:")) return false;
        }
        std::set<std::string> versions;
        for (Json block : blocksOf(schema->obtainObject())) qzAssert(versions.insert(versionOf(block)).second);
        return true;
    }

    bool validateContent(const std::string& schema, const std::vector<std::string>& reusables,
                         const std::string& content, ValidateMode mode) override {
        result_ = {Detail::JsonSchemaParseFailed};
        const ParsedSchema parsed = parseSchema(schema, reusables, "validate_content:json_schema_parse_failed:");
        if (!parsed.schema) return false;
        result_ = {Detail::ContentJsonParseFailed};
        const Document document = parse(content, "validate_content:content_json_parse_failed:");
        return document && validateContent(parsed.schema.get(), pointersTo(parsed.reusables), document.get(), mode);
    }

    bool validateContent(const ICOJsonValue* schema, const std::vector<Json>& reusables, const ICOJsonValue* content,
                         ValidateMode mode) override {
        qzAssert(content != nullptr);
        if (!arePresent(schema, reusables))
            result_ = {Detail::JsonSchemaParseFailed};
        else if (!content)
            result_ = {Detail::ContentJsonParseFailed};
        else
            result_ = check(schema->obtainObject(), reusables, content->obtainObject(), mode);

        if (result_.detail == Detail::Success) return true;
        logValidation("validate_content:fail; errorMessage= " + obtainValidateContentResultMessage());
        return false;
    }

    Detail obtainValidateContentResultDetail() override { return result_.detail; }

    std::string obtainValidateContentResultMessage() override {
        std::string message = kMessages[static_cast<size_t>(result_.detail)];
        if (result_.version.empty()) return message;
        return message + " (version: " + result_.version + (result_.path.empty() ? "" : ", property: " + result_.path) +
               ')';
    }

    bool obtainInitialSchemaVersion(const std::string& schema, std::string& version) override {
        const Document document = parse(schema, "obtainInitialVersion:json_schema_parse_failed:");
        if (!document || !checkStructure(document.get(), "obtainInitialVersion:json_schema_structure_invalid:")) {
            return false;
        }
        for (Json block : blocksOf(document.get())) {
            if (versionOf(block).empty()) continue;
            version = versionOf(block);
            break;
        }
        return true;
    }

private:
    struct Result {
        Detail detail = Detail::Success;
        std::string version{};
        std::string path{};
    };

    /// Definitions combine from older to newer versions, so blocks are checked in that order.
    std::vector<Json> inVersionOrder(std::vector<Json> blocks) const {
        std::vector<std::pair<std::string, Json>> versioned;
        versioned.reserve(blocks.size());
        for (Json block : blocks) versioned.emplace_back(versionOf(block), block);
        sortStably(versioned, [&](const auto& left, const auto& right) {
            return helper_->compareVersions(left.first, right.first) < 0;
        });
        for (size_t index = 0; index < blocks.size(); ++index) blocks[index] = versioned[index].second;
        return blocks;
    }

    static Result refuse(const std::string& logTag, Detail detail, const std::string& version = {}) {
        logValidation("validate_content:content_json_" + logTag + version);
        return {detail, version};
    }

    Result check(Json schema, const std::vector<Json>& reusables, Json content, ValidateMode mode) {
        if (!validateJsonStructure(content)) return refuse("structure_invalid", Detail::ContentJsonStructureInvalid);
        std::map<std::string, Json> unchecked;
        // The newest block, whatever the order of the document: the loader takes them in version order.
        std::string lastVersion;
        for (Json block : blocksOf(content)) {
            const std::string version = versionOf(block);
            if (!unchecked.emplace(version, block).second) {
                return refuse("structure_invalid", Detail::ContentJsonStructureInvalid);
            }
            if (unchecked.size() == 1 || helper_->compareVersions(lastVersion, version) < 0) lastVersion = version;
        }

        TemplateMatcher matcher(*helper_);
        for (Json reusable : reusables) {
            for (Json block : blocksOf(reusable)) matcher.collectDefinitions(block);
        }
        const size_t blockDepth = content->isArray() ? 2 : 1;
        const std::vector<Json> ordered = inVersionOrder(blocksOf(schema));
        // A load takes every stored block that the schema defines, so none of them may be left unchecked,
        // even where versions of mixed forms do not compare as one order.
        size_t present = 0;
        for (size_t index = 0; index < ordered.size(); ++index) {
            if (unchecked.contains(versionOf(ordered[index]))) present = index + 1;
        }
        for (size_t index = 0; index < ordered.size(); ++index) {
            const std::string version = versionOf(ordered[index]);
            const auto stored = unchecked.extract(version);
            const bool isNewer = index >= present && helper_->compareVersions(lastVersion, version) < 0;
            if (!stored && mode == ValidateMode::Load && isNewer) break;
            if (!stored) return refuse("version_block_missing: version ", Detail::VersionBlockMissing, version);
            const Detail detail = matcher.matchBlock(stored.mapped(), ordered[index], blockDepth);
            if (detail != Detail::Success) return {detail, version, matcher.propertyPath()};
        }
        if (mode == ValidateMode::Load || unchecked.empty()) return {};
        return refuse("version_block_undefined: version ", Detail::VersionBlockUndefined, unchecked.begin()->first);
    }

    const std::unique_ptr<ICSJsonForwardCompatibleSaveLoadHelper> helper_;
    Result result_;
};

}  // namespace

ICSJsonSchemaValidator* CSJsonSchemaValidatorFactory::create() {
    return new CSJsonSchemaValidator(app_);
}
