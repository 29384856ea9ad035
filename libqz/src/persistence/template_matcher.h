#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

/// Whether `document` is one block of the grammar, or an array of them.
bool isContentStructure(Node document);

/// Containers nested deeper than this in an object document are refused. It leaves room for the two
/// levels that a whole-graph document adds around each object document, so that whatever passes
/// parses again, also as part of a graph.
inline constexpr size_t kMaxContentDepth = QZ::Json::kMaxDepth - 2;

/// What the check of every object of one schema shares: its blocks in version order, and the
/// definitions that they and the reusable documents hold. The documents are read in place, so they
/// must outlive it unchanged. What matching reads of their templates is kept here too, so one check at
/// a time may use it.
class PreparedSchema {
public:
    struct Block {
        Node node;
        std::string version;
        size_t position = 0;  ///< Among the blocks of the document.
    };

    /// `reusables` are taken in order, and each one's blocks in the order of the document.
    PreparedSchema(ICSJsonForwardCompatibleSaveLoadHelper& helper, const ICOJsonValue* schema,
                   const std::vector<Json>& reusables);
    PreparedSchema(const PreparedSchema&) = delete;
    PreparedSchema& operator=(const PreparedSchema&) = delete;

    /// Definitions combine from older to newer versions, so blocks are checked in that order. Stably
    /// sorted, so that versions of mixed forms keep the order of the document.
    const std::vector<Block>& ordered() const { return ordered_; }
    ICSJsonForwardCompatibleSaveLoadHelper& helper() const { return helper_; }

private:
    friend class TemplateMatcher;

    struct Definition {
        std::string version;
        Node value;
        /// The first of `ordered()` whose check sees it: definitions gather block by block.
        size_t firstBlock = 0;
    };

    /// What matching needs of a template object, read once: members by name, so that a content
    /// object is matched in one pass over its members.
    struct Shape {
        std::vector<QZ::Json::PlaceMember> members;
        /// By the hash of a name, the position + 1 of the first member of that name in the lower half
        /// and the upper half of its hash in the upper, or 0; only for many members.
        std::vector<uint64_t> slots;
        std::vector<bool> isFirstOfName;  ///< By position, beside the slots.
        std::vector<std::string_view> required;
        Node critical;
        std::optional<std::string> criticalText;  ///< Where it prints.
        bool isMap = false;

        /// `next` is where the search starts: content that a save wrote has its members in the
        /// template's order, so in a walk over them the next is found there, without a hash.
        Node find(std::string_view name, size_t& next) const;
        /// Fills `slots`.
        void index();
        /// The slot of `name`, of that `hash`, or the empty one where it would go.
        size_t slotOf(std::string_view name, size_t hash) const;
    };

    void collectDefinitions(Node block, size_t firstBlock);

    ICSJsonForwardCompatibleSaveLoadHelper& helper_;
    std::vector<Block> ordered_;
    // Types and templates share this table: their prefixes keep them apart.
    std::unordered_map<std::string, std::vector<Definition>> definitions_;
    // Of values in the schema and the reusable documents, by their identity.
    std::unordered_map<const void*, Shape> shapes_;
    std::unordered_map<const void*, std::unordered_set<std::string>> allowedValues_;
};

struct CheckResult {
    Detail detail = Detail::Success;
    std::string version{};
    std::string path{};
};

/// Checks `content` against the prepared schema, logging where it is refused.
CheckResult checkContent(PreparedSchema& schema, Node content, QZ::JsonSchemaValidator::ValidateMode mode);

/// The text that `ICSJsonSchemaValidator::obtainValidateContentResultMessage` gives for `result`.
std::string messageOf(const CheckResult& result);

/// The state of one content check, which walks the blocks of a prepared schema in order.
class TemplateMatcher {
public:
    /// Without `schema`, references find no definition.
    explicit TemplateMatcher(ICSJsonForwardCompatibleSaveLoadHelper& helper, PreparedSchema* schema = nullptr)
        : helper_(helper), schema_(schema) {
        if (schema) iteratedVersions_.reserve(schema->ordered().size());
    }

    /// `depth` is the nesting of the content block in its document: 1 for a bare object, 2 in an array.
    /// Blocks are matched in the order of `PreparedSchema::ordered()`, from the first.
    Detail matchBlock(Node content, size_t blockIndex, size_t depth);

    /// Where the last refusal happened.
    const std::string& propertyPath() const { return path_; }

private:
    using Definition = PreparedSchema::Definition;
    using Shape = PreparedSchema::Shape;

    /// All definitions of a name up to `version`, as the value of `holder`.
    struct Combined {
        std::string version;
        Document holder;
    };

    /// A place inside a named template.
    /// Views of the names of the check's own documents, which outlive it.
    struct Place {
        std::string_view templateName;
        bool isNew = false;
        std::vector<std::string_view> keys;
        /// Whether the template is of the prepared schema's documents, rather than combined for this check.
        bool isLasting = true;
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

    const Shape& shapeOf(Node pattern, bool isLasting);
    Detail matchAllowedValue(Node type, Node content, bool isLasting);
    /// For a template that takes any value found within `outerDepth` containers.
    Detail acceptAnything(Node content, size_t outerDepth) const;

    Detail matchValue(const Place& place, Node content, Node pattern);
    Detail matchArray(const Place& place, Node content, Node pattern);
    Detail matchObject(const Place& place, Node content, Node pattern);
    Detail matchProperties(const Place& place, std::vector<QZ::Json::PlaceMember>& properties, const Shape& shape);
    Detail matchReference(const Place& place, Node content, const std::string& name);

    /// The definitions of `name` that the block being matched sees, in the order that they gathered.
    std::span<const Definition> definitionsOf(const std::string& name) const;
    bool isNewProperty(const Place& place);
    Node definitionAt(const std::string& name, const std::string& version) const;
    Node definitionForOldProperty(const std::string& name) const;
    Node currentCombined(const std::string& name);
    void extend(Combined& combined, const std::string& name, const std::string& version);

    ICSJsonForwardCompatibleSaveLoadHelper& helper_;
    PreparedSchema* const schema_;
    size_t blockIndex_ = 0;
    std::vector<std::string> iteratedVersions_;
    std::string currentVersion_;
    std::string path_;
    std::vector<Step> trail_;
    bool isPathFixed_ = false;
    std::unordered_map<std::string, Combined> previous_;
    std::unordered_map<std::string, Combined> current_;
    size_t depth_ = 0;
    // Of combined templates, by the value's identity, valid while one block is matched: a fold frees
    // combined definitions.
    std::unordered_map<const void*, Shape> shapes_;
    std::unordered_map<const void*, std::unordered_set<std::string>> allowedValues_;
};

}  // namespace persistence
