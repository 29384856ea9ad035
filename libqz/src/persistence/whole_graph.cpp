#include "core/json_walk.h"
#include "persistence/stores.h"

// The whole-graph document is built from the object documents and taken apart into them value by
// value: neither is printed nor parsed on the way.
namespace persistence {
namespace {

constexpr char kResourcesData[] = "ResourcesData";

/// Two levels of the graph stand above each object document, and the graph must parse again.
constexpr size_t kObjectDepthInGraph = QZ::Json::kMaxDepth - 2;

bool readResource(const Context& context, const std::string& uuid, const std::string& path, std::string& bytes) {
    const auto stream = context.newStream();
    if (!succeeded(context.app, stream->openFile(path, OpenType::Read, true, false))) {
        Context::log("read_resource_data_from_files: failed to open resource file " + path + " for resource " + uuid);
        return false;
    }
    bytes.resize(stream->obtainFileSize());
    if (bytes.empty() || succeeded(context.app, stream->read(bytes.data(), bytes.size()))) return true;
    Context::log("read_resource_data_from_files: failed to read resource data for resource " + uuid);
    return false;
}

}  // namespace

int generateOutputJson(const Context& context, const STSaveInfo& info, Document& graph) {
    auto whole = std::make_unique<COJson>();
    whole->writeString(kRootObjectUuid, info.rootUuid);
    whole->writeString(kMetaVersion, info.metaVersion);
    // The keys come from maps, so none repeats.
    bool isStorable = true;
    Json objects = addObject(whole.get(), kObjectJsons);
    for (const auto& [uuid, document] : info.documents) {
        isStorable = isStorable && QZ::Json::appendCopy(*objects, uuid, *document, kObjectDepthInGraph);
    }
    Json resources = addObject(whole.get(), kResourcesData);
    for (const auto& [uuid, path] : info.newResources) {
        std::string bytes;
        if (!readResource(context, uuid, path, bytes)) {
            return fail(context.app, "Failed to read resources data from files");
        }
        QZ::Json::appendString(*resources, uuid, context.converter().encodeToBase64(bytes));
    }
    if (!isStorable) {
        return context.fail("generate_output_json:invalid_json", "An object holds a value that JSON cannot store");
    }
    QZ::Json::markValid(*whole);
    graph = std::move(whole);
    return 0;
}

STLoadInfo extractInputJson(const ICOJsonValue& graph) {
    STLoadInfo info;
    info.rootUuid = QZ::Json::textOf(graph, kRootObjectUuid);
    // Of a repeated name, the first member counts, as a lookup finds it.
    QZ::Json::Place objects, resources;
    QZ::Json::forEachMember(graph, [&](std::string_view name, QZ::Json::Place value) {
        if (name == kObjectJsons && !objects) objects = value;
        if (name == kResourcesData && !resources) resources = value;
    });
    info.documents.reserve(objects.size());
    QZ::Json::forEachMember(objects, [&](std::string_view uuid, QZ::Json::Place value) {
        if (!value.isArray()) return;
        // A document that text cannot hold is as good as missing.
        if (const auto bytes = value.printedSize()) info.documents.try_emplace(std::string(uuid), value, *bytes);
    });
    QZ::Json::forEachMember(resources, [&](std::string_view uuid, QZ::Json::Place value) {
        if (value.isString()) info.resourceData.try_emplace(std::string(uuid), value.text());
    });
    return info;
}

}  // namespace persistence
