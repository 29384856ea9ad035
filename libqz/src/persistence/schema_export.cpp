/*
 * Gathers the schemas of a root type and of the types reached from it, and writes them as one
 * document in either of two forms. collectTypes first fills a sorted map that owns the parsed
 * schemas, and exportSchema then builds a whole-graph template from handles into that map. The
 * forward-compatible form returns this template with the reusable documents merged by version; the
 * standard form hands both to the generator. An error in the walk returns before the output is
 * touched.
 */
#include "persistence/schema_export.h"

#include <unordered_set>

#include <qz/core/libqz_log.h>

#include "core/ascii.h"
#include "persistence/standard_schema_generator.h"

namespace persistence {
namespace {

using Generator = QZ::JsonForwardCompatible::COStandardJsonSchemaGenerator;

struct ExportedType {
    STHandlerSchemaInfo info;
    Generator::STDescription description;
};

/// Alphabetical, yet identifiers that differ only in case stay distinct.
struct TypeOrder {
    bool operator()(const std::string& first, const std::string& second) const {
        // "Ab" and "ab" fold alike, so the plain comparison decides; without it the map would take
        // them for one type. "a" and "B" go on to the folded comparison, which puts "a" first
        // although 'B' is the smaller byte.
        if (ascii::equalIgnoringCase(first, second)) return first < second;
        const auto fold = [](char c) { return static_cast<unsigned char>(ascii::toLower(c)); };
        return std::ranges::lexicographical_compare(first, second, {}, fold, fold);
    }
};

using Types = std::map<std::string, ExportedType, TypeOrder>;

/// In the order of a walk that goes down each declared child type before the next.
int collectTypes(const Context& context, SaveHandler& root, Generator::STDescription rootDescription, Types& types) {
    // For the root, `owned` is null and the caller keeps the handler; a child's handler lives here
    // until its turn ends.
    struct Pending {
        SaveHandler* handler;
        std::unique_ptr<SaveHandler> owned;
        Generator::STDescription description;
    };
    // A host may declare a chain of types longer than any stack could follow.
    std::vector<Pending> pending;
    pending.push_back({&root, nullptr, std::move(rootDescription)});
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        const std::string id = next.description.objectTypeId;
        // Ends cycles of types that declare each other. The first description reached stays, and a
        // repeat without a handler is no error, since this test comes first.
        if (types.contains(id)) continue;
        if (!next.handler) return context.failForNull("handler");
        SaveHandler& handler = *next.handler;
        ExportedType& type = types[id];
        const std::string text = handler.obtainJsonSchema();
        if (const int error = context.parseSchema(text, handler.obtainReusableJsonSchemas(), type.info)) return error;
        const std::vector<Json> blocks = itemsOf(type.info.schema.get());
        qzAssert(blocks.size() > 1);
        if (blocks.size() <= 1) continue;

        if (next.description.title.empty()) next.description.title = id;
        type.description = std::move(next.description);
        // Blocks may stand in any order.
        Json meta = context.metaBlock(type.info.schema.get());
        if (!meta) meta = blocks.front();
        meta->writeString(kObjectTypeId, id);
        meta->writeString(kObjectTypeDisplayName, handler.obtainObjectMeta().ObjectTypeDisplayName);
        std::map<std::string, DeclaredType> children = childTypesOf(handler);
        const size_t first = pending.size();
        for (auto& [childId, child] : children) {
            SaveHandler* pointer = child.handler.get();
            pending.push_back({pointer, std::move(child.handler), {childId, child.title, child.description}});
        }
        // The stack is popped from its back, so children A, B, C must lie as C, B, A for A to come
        // next. Entries before `first` still wait from earlier types and keep their places.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
    return 0;
}

/// Members are looked up by name once; the new ones are added after the merges, since adding a member
/// moves the others and their handles with them.
void mergeJsonObjects(Json target, Json source) {
    // An earlier value that is no object stays: merging {"a": 2} into {"a": 1} leaves 1.
    if (!target->isObject()) return;
    std::unordered_map<std::string, Json> existing;
    for (Member& member : membersOf(target)) existing.try_emplace(std::move(member.name), member.value);
    std::vector<Member> added;
    for (Member& member : membersOf(source)) {
        if (const auto found = existing.find(member.name); found != existing.end())
            mergeJsonObjects(found->second, member.value);
        else
            added.push_back(std::move(member));
    }
    // The source may repeat a name: its first value is added, and later ones merge into that,
    // looked up afresh because its handle may have moved.
    std::unordered_set<std::string> addedNames;
    for (const Member& member : added) {
        if (addedNames.insert(member.name).second)
            target->addKeyValue(member.name, member.value, false);
        else
            mergeJsonObjects(memberOf(target, member.name), member.value);
    }
}

void mergeReusableDefinitions(const std::vector<Json>& reusables, Json target) {
    // Two documents with a block of version "1.0.0" yield one block, in which the earlier
    // document's values win. Blocks without a version string are left out.
    std::map<std::string, std::vector<Json>> blocksByVersion;
    for (Json reusable : reusables) {
        for (Json block : itemsOf(reusable)) {
            if (std::string version; block->obtainString(keywords::kVersion, version)) {
                blocksByVersion[version].push_back(block);
            }
        }
    }
    target->writeArray();
    for (const auto& [version, blocks] : blocksByVersion) {
        Json merged = target->addArrayItem();
        merged->writeObject();
        for (Json block : blocks) mergeJsonObjects(merged, block);
    }
}

/// The blocks as a save writes their elements: the meta block, then the others in version order,
/// whatever the template's own order.
Document inSaveOrder(const Context& context, Json pattern) {
    auto ordered = std::make_unique<COJson>();
    ordered->writeArray();
    const std::vector<Json> blocks = context.sortedBlocks(pattern);
    // The generator takes an array for a list of blocks only when its first item is the meta
    // block, and describes the others by position, so both forms of order matter here.
    if (const auto meta = std::ranges::find_if(blocks, isMeta); meta != blocks.end()) {
        ordered->addArrayItem(*meta, false);
    }
    for (Json block : blocks) {
        if (!isMeta(block)) ordered->addArrayItem(block, false);
    }
    return ordered;
}

}  // namespace

int exportSchema(const Context& context, SaveHandler& root, SchemaForm form, Document& schema) {
    const STJsonForwardCompatibleObjectMeta meta = root.obtainObjectMeta();
    Types types;
    if (const int error = collectTypes(context, root, {meta.ObjectTypeID, meta.title, meta.description}, types)) {
        return error;
    }

    auto graph = std::make_unique<COJson>();
    graph->writeString(kRootObjectUuid, "");
    graph->writeString(kMetaVersion, "");
    Json templates = addObject(graph.get(), kObjectJsons);
    // Borrowed from `types`, which must outlive the generation or merge below.
    std::vector<Json> reusables;
    std::vector<Generator::STDescription> descriptions;
    for (const auto& [id, type] : types) {
        Json pattern = type.info.schema.get();
        const Document ordered = form == SchemaForm::Standard ? inSaveOrder(context, pattern) : nullptr;
        templates->addKeyValue(type.description.objectTypeId, ordered ? ordered.get() : pattern, false);
        for (const Document& reusable : type.info.reusables) reusables.push_back(reusable.get());
        descriptions.push_back(type.description);
    }

    if (form == SchemaForm::Standard) {
        schema = std::make_unique<COJson>();
        Generator::generate(*graph, *schema, reusables, descriptions,
                            [&](const std::string& first, const std::string& second) {
                                // Lets a definition at 1.2.0 take in what the same name held at
                                // 1.0.0.
                                return context.helper->compareVersions(first, second) < 0;
                            });
    } else {
        // Added after the templates are filled, since a new member may move the others and leave
        // `templates` stale.
        mergeReusableDefinitions(reusables, graph->addKeyValue("ResuableDefinitions"));
        schema = std::move(graph);
    }
    return 0;
}

}  // namespace persistence
