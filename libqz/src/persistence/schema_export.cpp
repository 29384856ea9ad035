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
        if (ascii::equalIgnoringCase(first, second)) return first < second;
        const auto fold = [](char c) { return static_cast<unsigned char>(ascii::toLower(c)); };
        return std::ranges::lexicographical_compare(first, second, {}, fold, fold);
    }
};

using Types = std::map<std::string, ExportedType, TypeOrder>;

int collectTypes(const Context& context, SaveHandler* handler, Generator::STDescription description, Types& types) {
    const std::string id = description.objectTypeId;
    if (types.contains(id)) return 0;
    if (!handler) return context.failForNull("handler");
    ExportedType& type = types[id];
    const std::string text = handler->obtainJsonSchema();
    if (const int error = context.parseSchema(text, handler->obtainReusableJsonSchemas(), type.info)) return error;
    const std::vector<Json> blocks = itemsOf(type.info.schema.get());
    qzAssert(blocks.size() > 1);
    if (blocks.size() <= 1) return 0;

    if (description.title.empty()) description.title = id;
    type.description = std::move(description);
    blocks.front()->writeString(kObjectTypeId, id);
    blocks.front()->writeString(kObjectTypeDisplayName, handler->obtainObjectMeta().ObjectTypeDisplayName);
    for (const auto& [childId, child] : childTypesOf(*handler)) {
        if (const int error =
                collectTypes(context, child.handler.get(), {childId, child.title, child.description}, types)) {
            return error;
        }
    }
    return 0;
}

/// Members are looked up by name once; the new ones are added after the merges, since adding a member
/// moves the others and their handles with them.
void mergeJsonObjects(Json target, Json source) {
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
    std::unordered_set<std::string> addedNames;
    for (const Member& member : added) {
        if (addedNames.insert(member.name).second)
            target->addKeyValue(member.name, member.value, false);
        else
            mergeJsonObjects(memberOf(target, member.name), member.value);
    }
}

void mergeReusableDefinitions(const std::vector<Json>& reusables, Json target) {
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

}  // namespace

int exportSchema(const Context& context, SaveHandler& root, SchemaForm form, Document& schema) {
    const STJsonForwardCompatibleObjectMeta meta = root.obtainObjectMeta();
    Types types;
    if (const int error = collectTypes(context, &root, {meta.ObjectTypeID, meta.title, meta.description}, types)) {
        return error;
    }

    auto graph = std::make_unique<COJson>();
    graph->writeString(kRootObjectUuid, "");
    graph->writeString(kMetaVersion, "");
    Json templates = addObject(graph.get(), kObjectJsons);
    std::vector<Json> reusables;
    std::vector<Generator::STDescription> descriptions;
    for (const auto& [id, type] : types) {
        templates->addKeyValue(type.description.objectTypeId, type.info.schema.get(), false);
        for (const Document& reusable : type.info.reusables) reusables.push_back(reusable.get());
        descriptions.push_back(type.description);
    }

    if (form == SchemaForm::Standard) {
        schema = std::make_unique<COJson>();
        Generator::generate(*graph, *schema, reusables, descriptions);
    } else {
        mergeReusableDefinitions(reusables, graph->addKeyValue("ResuableDefinitions"));
        schema = std::move(graph);
    }
    return 0;
}

}  // namespace persistence
