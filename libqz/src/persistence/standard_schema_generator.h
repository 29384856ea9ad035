#pragma once

#include <functional>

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

    /// Whether the first version is older than the second. Without it, only definitions of the same
    /// version combine.
    using VersionOrder = std::function<bool(const std::string&, const std::string&)>;

    /// The definition of a name at a version accepts what any definition of the name at that version
    /// or before accepts, in the reusable documents and in any type: a property that is new in a
    /// version takes the combination of them all. A name that several types define gets a definition
    /// of each type's own, as each type's check sees its own.
    static void generate(ICOJsonValue& graphTemplate, ICOJsonValue& output, const std::vector<ICOJsonValue*>& reusables,
                         const std::vector<STDescription>& descriptions, const VersionOrder& isOlder = {});
};

}  // namespace QZ::JsonForwardCompatible
