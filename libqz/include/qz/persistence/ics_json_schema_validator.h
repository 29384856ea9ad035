#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qz/core/ics_factory.h>
#include <qz/json/ico_json_value.h>

namespace QZ::JsonSchemaValidator {

/// `Save` wants exactly the schema's versions. `Load` lets content end early or hold unknown versions.
enum class ValidateMode : int32_t { Save, Load };

enum class ValidateContentResultDetail : int32_t {
    Success,
    JsonSchemaParseFailed,
    ContentJsonParseFailed,
    ContentJsonStructureInvalid,
    VersionBlockMissing,
    VersionBlockUndefined,
    ResourcesStructureUnmatched,
    CriticalDefinitionUnmatched,
    RequiredPropertyNotFound,
    PropertyUndefined,
    PropertyTypeUnmatched,
    PropertyValueUnmatched,
};

}  // namespace QZ::JsonSchemaValidator

/// Checks versioned schemas and their content; docs/persistence.md has the grammar.
/// Refusals are logged, never registered. Documents stay the caller's. For one thread at a time.
class QZ_API ICSJsonSchemaValidator {
public:
    virtual ~ICSJsonSchemaValidator() = default;

    /// Checks the structure only: references are resolved when content uses them.
    virtual bool validateSchema(const std::string& schema, const std::vector<std::string>& reusables) = 0;
    virtual bool validateSchema(const ICOJsonValue* schema, const std::vector<ICOJsonValue*>& reusables) = 0;

    /// Expects a schema that passed `validateSchema`.
    virtual bool validateContent(const std::string& schema, const std::vector<std::string>& reusables,
                                 const std::string& content, QZ::JsonSchemaValidator::ValidateMode mode) = 0;
    virtual bool validateContent(const ICOJsonValue* schema, const std::vector<ICOJsonValue*>& reusables,
                                 const ICOJsonValue* content, QZ::JsonSchemaValidator::ValidateMode mode) = 0;

    /// The outcome of the last `validateContent`. The message names the version and the property.
    virtual QZ::JsonSchemaValidator::ValidateContentResultDetail obtainValidateContentResultDetail() = 0;
    virtual std::string obtainValidateContentResultMessage() = 0;

    /// Writes the first version that is not empty, if there is one. False for an invalid schema.
    virtual bool obtainInitialSchemaVersion(const std::string& schema, std::string& version) = 0;
};

class QZ_API ICSJsonSchemaValidatorFactory : public ICSFactory {
public:
    virtual ICSJsonSchemaValidator* create() = 0;
};

class QZ_API CSJsonSchemaValidatorFactory : public QZ::CSBoundFactory<ICSJsonSchemaValidatorFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSJsonSchemaValidator* create() override;
};
