#pragma once

#include <string>
#include <vector>

#include <qz/core/ics_factory.h>
#include <qz/json/ico_json_value.h>

namespace QZ::JsonSchemaValidator {

enum class ValidateMode : int {
    /// The schema and the content must have blocks of exactly the same versions.
    Save = 0,
    /// The content may end before the schema does, and its blocks of unknown versions are passed over.
    Load = 1,
};

enum class ValidateContentResultDetail : int {
    Success = 0,
    JsonSchemaParseFailed = 1,
    ContentJsonParseFailed = 2,
    ContentJsonStructureInvalid = 3,  ///< Also for content that has two blocks of one version.
    VersionBlockMissing = 4,
    VersionBlockUndefined = 5,
    ResourcesStructureUnmatched = 6,
    CriticalDefinitionUnmatched = 7,
    RequiredPropertyNotFound = 8,
    PropertyUndefined = 9,
    PropertyTypeUnmatched = 10,
    PropertyValueUnmatched = 11,  ///< Also for a reference without a definition.
};

}  // namespace QZ::JsonSchemaValidator

/// Checks versioned schemas, and the content written along them.
///
/// A schema, a reusable document and content are each one version block or an array of them. A block
/// is an object with a string "_VERSION_"; content is matched with the schema block of its version.
/// The other members of a schema block are its properties, and each holds a template:
///
///     ""                              any string
///     "_VALUE_"                       any value
///     true, null, 0, 0.0              a boolean, null, an integer, a floating-point number
///     [], [t]                         any array, an array of t
///     {}, {"_KEY_": t}                any object, an object whose members are all t
///     {"a": t, "b": u}                an object with some of these members, and no others
///     "_TYPE_x", "_REUSE_TYPE_x"      one of the values in the array of that name
///     "_TEMPLATE_x", "_REUSE_TEMPLATE_x"      what the template object of that name accepts
///
/// In a block or template object, "_REQUIRED_" lists the members that must be there, and "_CRITICAL_"
/// is a list that the content must repeat exactly. A block's "_RESOURCES_" is the template of the
/// content's, and can hold no reference.
///
/// Names are defined in "_TYPE_DEFINITION_" and "_TEMPLATE_DEFINITION_" inside a block's "_INTERNAL_".
/// A property that is new in its version sees all definitions up to that version, combined. One that
/// an earlier block had sees a single definition: a type must be defined again in the same version,
/// and a template is that of the same or the nearest earlier version.
///
/// Refusals are logged as critical; no error is registered. Documents stay the caller's and are only
/// read: `validateContent` reads them in place, and `validateSchema`, like any lookup, adds handles to
/// them. A validator serves one thread at a time.
class QZ_API ICSJsonSchemaValidator {
public:
    virtual ~ICSJsonSchemaValidator() = default;

    /// Whether all the documents are well formed. References are not resolved, and a repeated version
    /// is logged but accepted. The result of the last content check stays.
    virtual bool validateSchema(const std::string& schema, const std::vector<std::string>& reusables) = 0;
    virtual bool validateSchema(const ICOJsonValue* schema, const std::vector<ICOJsonValue*>& reusables) = 0;

    /// Whether `content` matches a schema that `validateSchema` accepts. A null document is refused
    /// like a text that does not parse. Blocks are taken in version order, whatever their order in
    /// the documents. Content with containers nested more than `QZ::Json::kMaxDepth` - 2 levels deep
    /// in its document is refused with `ContentJsonStructureInvalid`, also below a template that takes
    /// any value, so that what passes also parses inside a whole-graph document.
    virtual bool validateContent(const std::string& schema, const std::vector<std::string>& reusables,
                                 const std::string& content, QZ::JsonSchemaValidator::ValidateMode mode) = 0;
    virtual bool validateContent(const ICOJsonValue* schema, const std::vector<ICOJsonValue*>& reusables,
                                 const ICOJsonValue* content, QZ::JsonSchemaValidator::ValidateMode mode) = 0;

    /// Why the last `validateContent` refused.
    virtual QZ::JsonSchemaValidator::ValidateContentResultDetail obtainValidateContentResultDetail() = 0;
    /// The same in English; empty after a success. Within a block whose version is not empty, it ends
    /// with the place, as in "(version: 1.2, property: Border.Widths[2])".
    virtual std::string obtainValidateContentResultMessage() = 0;

    /// Sets `version` to the schema's first that is not empty, if any. False for a malformed schema.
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
