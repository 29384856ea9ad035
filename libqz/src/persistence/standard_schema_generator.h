#pragma once

#include "persistence/grammar.h"

namespace QZ::JsonForwardCompatible {

/// Translates the template of a whole-graph document into JSON Schema, draft 2020-12.
class COStandardJsonSchemaGenerator {
public:
    struct STDescription {
        std::string objectTypeId;
        std::string title;
        std::string description;
    };

    static void generate(ICOJsonValue& graphTemplate, ICOJsonValue& output, const std::vector<ICOJsonValue*>& reusables,
                         const std::vector<STDescription>& descriptions);
};

}  // namespace QZ::JsonForwardCompatible
