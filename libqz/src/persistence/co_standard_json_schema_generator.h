#pragma once

#include <string>
#include <vector>

#include <qz/json/ico_json_value.h>

namespace QZ::JsonForwardCompatible {

/// Translates the versioned templates of an object tree into one JSON Schema of draft 2020-12.
///
/// The translation is structural, and cannot express these templates:
/// - "_VALUE_", and any reference outside a version block: they become strings;
/// - "_KEY_" maps, and "_REQUIRED_" and "_CRITICAL_" below a block: they become plain properties;
/// - `{}`, which then accepts only an empty object;
/// - types with values other than strings, which are left out;
/// - a reference to a name that is not defined in the very same version: its "$ref" leads nowhere;
/// - a block with "_CRITICAL_": its names become required, and the list that content repeats is refused.
class COStandardJsonSchemaGenerator {
public:
    struct STDescription {
        std::string objectTypeID;
        std::string title;
        std::string description;
    };

    /// Replaces `output` with the schema of the whole-graph document whose template is `input`.
    static void generate(const ICOJsonValue* input, ICOJsonValue* output, const std::vector<ICOJsonValue*>& reusables,
                         const std::vector<STDescription>& descriptions);
};

}  // namespace QZ::JsonForwardCompatible
