#pragma once

#include <unordered_map>

#include <qz/persistence/ics_json_forward_compatible_save_load_helper.h>
#include <qz/persistence/ics_json_schema_validator.h>

#include "persistence/grammar.h"

namespace persistence {

using Detail = QZ::JsonSchemaValidator::ValidateContentResultDetail;

void logValidation(const std::string& line);

/// The state of one content check, which walks the blocks of a schema in order.
class TemplateMatcher {
public:
    explicit TemplateMatcher(ICSJsonForwardCompatibleSaveLoadHelper& helper) : helper_(helper) {}

    void collectDefinitions(Json block);
    Detail matchBlock(Json content, Json schemaBlock);

    /// Where the last refusal happened.
    const std::string& propertyPath() const { return path_; }

private:
    struct Definition {
        std::string version;
        Json value;
    };

    /// All definitions of a name up to `version`, as the only element of `holder`.
    struct Combined {
        std::string version;
        Document holder;

        Json value() const { return holder ? holder->obtainArrayItem(0) : nullptr; }
    };

    /// A place inside a named template.
    struct Place {
        std::string templateName;
        bool isNew = false;
        std::vector<std::string> keys;
    };

    Detail matchValue(const Place& place, Json content, Json pattern);
    Detail matchArray(const Place& place, Json content, Json pattern);
    Detail matchObject(const Place& place, Json content, Json pattern);
    Detail matchProperties(const Place& place, Json content, Json pattern);
    Detail matchReference(const Place& place, Json content, const std::string& name);

    bool isNewProperty(const Place& place);
    Json definitionAt(const std::string& name, const std::string& version);
    Json definitionForOldProperty(const std::string& name);
    Json currentCombined(const std::string& name);
    void extend(Combined& combined, const std::string& name, const std::string& version);

    ICSJsonForwardCompatibleSaveLoadHelper& helper_;
    std::vector<std::string> iteratedVersions_;
    std::string currentVersion_;
    std::string path_;
    // Types and templates share these tables: their prefixes keep them apart.
    std::unordered_map<std::string, std::vector<Definition>> definitions_;
    std::unordered_map<std::string, Combined> previous_;
    std::unordered_map<std::string, Combined> current_;
};

}  // namespace persistence
