#include "persistence/stores.h"

// Adding or finding a member by name searches the whole object, so the two objects that have a
// member for each UUID are written and taken apart as text.
namespace persistence {
namespace {

constexpr char kResourcesData[] = "ResourcesData";

std::string jsonString(const std::string& text) {
    COJson value;
    value.writeString(text);
    return value.obtainJsonString();
}

class ObjectText {
public:
    void add(const std::string& key, const std::string& valueText) {
        if (!members_.empty()) members_ += ',';
        members_.append(jsonString(key)).append(":").append(valueText);
    }

    std::string text() const { return '{' + members_ + '}'; }

private:
    std::string members_;
};

/// Calls `visit` with the name and the text of the value of each member.
template <class Visitor>
void forEachMember(Json object, Visitor visit) {
    if (!object || !object->isObject()) return;
    const std::vector<std::string> keys = object->obtainJsonKeys();
    const std::string text = object->obtainJsonString();
    auto key = keys.begin();
    size_t valueStart = 0;
    int depth = 0;
    bool isInString = false;
    for (size_t at = 1; at < text.size() && key != keys.end(); ++at) {
        const char c = text[at];
        if (c == '\\')
            ++at;
        else if (c == '"')
            isInString = !isInString;
        else if (isInString)
            continue;
        else if (depth == 0 && c == ':')
            valueStart = at + 1;
        else if (depth == 0 && (c == ',' || c == '}'))
            visit(*key++, text.substr(valueStart, at - valueStart));
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
    }
}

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
    ObjectText objects;
    for (const auto& [uuid, document] : info.documents) objects.add(uuid, document->obtainJsonString());
    ObjectText resources;
    for (const auto& [uuid, path] : info.newResources) {
        std::string bytes;
        if (!readResource(context, uuid, path, bytes)) {
            return fail(context.app, "Failed to read resources data from files");
        }
        resources.add(uuid, jsonString(context.converter().encodeToBase64(bytes)));
    }

    ObjectText whole;
    whole.add(kRootObjectUuid, jsonString(info.rootUuid));
    whole.add(kMetaVersion, jsonString(info.metaVersion));
    whole.add(kObjectJsons, objects.text());
    whole.add(kResourcesData, resources.text());
    graph = std::make_unique<COJson>(whole.text());
    return graph->getIsValidJson()
               ? 0
               : context.fail("generate_output_json:invalid_json", "An object holds a value that JSON cannot store");
}

STLoadInfo extractInputJson(Json graph) {
    STLoadInfo info;
    info.rootUuid = textOf(graph, kRootObjectUuid);
    forEachMember(memberOf(graph, kObjectJsons), [&](const std::string& uuid, std::string value) {
        if (value.starts_with('[')) info.documents.emplace(uuid, std::move(value));
    });
    forEachMember(memberOf(graph, kResourcesData), [&](const std::string& uuid, std::string value) {
        if (value.starts_with('"')) info.resourceData.emplace(uuid, COJson(value).obtainString());
    });
    return info;
}

}  // namespace persistence
