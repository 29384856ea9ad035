#pragma once

#include <unordered_map>
#include <unordered_set>

#include <qz/persistence/ics_json_forward_compatible_save_load_helper.h>
#include <qz/persistence/ics_json_schema_validator.h>

#include "persistence/grammar.h"

namespace persistence {

using Detail = QZ::JsonSchemaValidator::ValidateContentResultDetail;
/// A value that the check reads in place: content and templates are walked without handles.
using Node = QZ::Json::Place;

void logValidation(const std::string& line);

/// Containers nested deeper than this in an object document are refused. It leaves room for the two
/// levels that a whole-graph document adds around each object document, so that whatever passes
/// parses again, also as part of a graph.
inline constexpr size_t kMaxContentDepth = QZ::Json::kMaxDepth - 2;

/// The state of one content check, which walks the blocks of a schema in order.
class TemplateMatcher {
public:
    explicit TemplateMatcher(ICSJsonForwardCompatibleSaveLoadHelper& helper) : helper_(helper) {}

    void collectDefinitions(Json block);
    /// `depth` is the nesting of the content block in its document: 1 for a bare object, 2 in an array.
    Detail matchBlock(Json content, Json schemaBlock, size_t depth);

    /// Where the last refusal happened.
    const std::string& propertyPath() const { return path_; }

private:
    struct Definition {
        std::string version;
        Node value;
    };

    /// All definitions of a name up to `version`, as the value of `holder`.
    struct Combined {
        std::string version;
        Document holder;
    };

    /// What matching needs of a template object, read once: members by name, so that a content
    /// object is matched in one pass over its members.
    struct Shape {
        std::vector<QZ::Json::PlaceMember> members;
        /// The position of the first member of a name; only for many members.
        std::unordered_map<std::string_view, size_t> index;
        std::vector<bool> isFirstOfName;  ///< By position, beside the index.
        std::vector<std::string_view> required;
        Node critical;
        bool isMap = false;

        /// `next` is where the search starts: content that a save wrote has its members in the
        /// template's order, so in a walk over them the next is found there, without a hash.
        Node find(std::string_view name, size_t& next) const;
    };

    /// A place inside a named template.
    /// Views of the names of the check's own documents, which outlive it.
    struct Place {
        std::string_view templateName;
        bool isNew = false;
        std::vector<std::string_view> keys;
    };

    /// A step of the way from a block to the value being matched: a member's name or an element's index.
    struct Step {
        std::string_view name;
        size_t index = 0;
        bool isIndex = false;
    };

    /// Spells out the way to the value being matched, the first time that a match fails: on the way
    /// back out, the outer levels keep it.
    void fixPath();

    const Shape& shapeOf(Node pattern);
    Detail matchAllowedValue(Node type, Node content);
    /// For a template that takes any value found within `outerDepth` containers.
    Detail acceptAnything(Node content, size_t outerDepth) const;

    Detail matchValue(const Place& place, Node content, Node pattern);
    Detail matchArray(const Place& place, Node content, Node pattern);
    Detail matchObject(const Place& place, Node content, Node pattern);
    Detail matchProperties(const Place& place, std::vector<QZ::Json::PlaceMember>& properties, const Shape& shape);
    Detail matchReference(const Place& place, Node content, const std::string& name);

    bool isNewProperty(const Place& place);
    Node definitionAt(const std::string& name, const std::string& version);
    Node definitionForOldProperty(const std::string& name);
    Node currentCombined(const std::string& name);
    void extend(Combined& combined, const std::string& name, const std::string& version);

    ICSJsonForwardCompatibleSaveLoadHelper& helper_;
    std::vector<std::string> iteratedVersions_;
    std::string currentVersion_;
    std::string path_;
    std::vector<Step> trail_;
    bool isPathFixed_ = false;
    // Types and templates share these tables: their prefixes keep them apart.
    std::unordered_map<std::string, std::vector<Definition>> definitions_;
    std::unordered_map<std::string, Combined> previous_;
    std::unordered_map<std::string, Combined> current_;
    size_t depth_ = 0;
    // Keyed by the value's identity, valid while one block is matched: a fold frees combined
    // definitions.
    std::unordered_map<const void*, Shape> shapes_;
    std::unordered_map<const void*, std::unordered_set<std::string>> allowedValues_;
};

}  // namespace persistence
