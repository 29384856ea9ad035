/*
 * Checks templates for their structure and content against templates, given either as text or as
 * parsed documents. The overloads that take text parse it and pass plain pointers to the overloads
 * that do the checking, so the parsed documents have to live until those return. The outcome of a
 * content check stays in `result_`, where the two result getters read it until the next check
 * replaces it. Schema checks leave it alone.
 */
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

bool checkStructure(Json document, const std::string& logTag) {
    if (isContentStructure(Node::of(document))) return true;
    logValidation(logTag + logTextOf(document));
    return false;
}

// Returns null for text that is not valid JSON, after logging the tag with the whole text.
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
        // One bad text discards everything parsed so far, so callers need to test `schema` alone.
        // With no reusables the loop does not run, and a schema that failed is null already.
        if (!parsed.schema || !parsed.reusables.emplace_back(parse(text, logTag))) return {};
    }
    return parsed;
}

// A null among the reusables counts as missing input, just like a null schema.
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
        // The reusables have to pass the same structure check as the schema, and the first that
        // fails ends it.
        for (Json reusable : reusables) {
            if (!checkStructure(reusable, "validate_schema:reusable_json_schema_structure_invalid:")) return false;
        }
        std::set<std::string> versions;
        for (Json block : blocksOf(schema->obtainObject())) qzAssert(versions.insert(versionOf(block)).second);
        return true;
    }

    bool validateContent(const std::string& schema, const std::vector<std::string>& reusables,
                         const std::string& content, ValidateMode mode) override {
        // The result is set to the failure of the coming step before that step runs, so an early
        // return leaves the right detail behind. The same is done for the content below.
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
        // The inputs are tested in the order of the text overload, so a missing schema is reported
        // ahead of missing content.
        if (!arePresent(schema, reusables))
            result_ = {Detail::JsonSchemaParseFailed};
        else if (!content)
            result_ = {Detail::ContentJsonParseFailed};
        else
            result_ = check(schema, reusables, content, mode);

        // Only a failure is logged, and its message is built from the `result_` just stored.
        if (result_.detail == Detail::Success) return true;
        logValidation("validate_content:fail; errorMessage= " + obtainValidateContentResultMessage());
        return false;
    }

    Detail obtainValidateContentResultDetail() override { return result_.detail; }

    // Before the first content check this describes a default `CheckResult`.
    std::string obtainValidateContentResultMessage() override { return messageOf(result_); }

    bool obtainInitialSchemaVersion(const std::string& schema, std::string& version) override {
        const Document document = parse(schema, "obtainInitialVersion:json_schema_parse_failed:");
        if (!document || !checkStructure(document.get(), "obtainInitialVersion:json_schema_structure_invalid:")) {
            return false;
        }
        // Blocks are taken in document order, not sorted: versions "", "1.1", "1.0" give "1.1". If
        // no block has a version, `version` keeps the caller's value and the method still returns
        // true.
        for (Json block : blocksOf(document.get())) {
            if (versionOf(block).empty()) continue;
            version = versionOf(block);
            break;
        }
        return true;
    }

private:
    CheckResult check(const ICOJsonValue* schema, const std::vector<Json>& reusables, const ICOJsonValue* content,
                      ValidateMode mode) const {
        // The prepared form is built anew for each call and dropped afterwards, so nothing of one
        // schema carries over to the next check.
        PreparedSchema prepared(*helper_, schema, reusables);
        return checkContent(prepared, Node::of(content), mode);
    }

    const std::unique_ptr<ICSJsonForwardCompatibleSaveLoadHelper> helper_;
    CheckResult result_;
};

}  // namespace

ICSJsonSchemaValidator* CSJsonSchemaValidatorFactory::create() {
    return new CSJsonSchemaValidator(app_);
}
