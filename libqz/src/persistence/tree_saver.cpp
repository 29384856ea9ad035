#include "persistence/tree_saver.h"

#include <qz/core/libqz_log.h>

namespace persistence {
namespace {

using namespace keywords;
using QZ::JsonForwardCompatible::ChildObject;

/// Has no template, so a placeholder can only keep its stored document.
class CSJsonForwardCompatibleUnknownSaveHandler final : public SaveHandler {
public:
    explicit CSJsonForwardCompatibleUnknownSaveHandler(ICMJsonForwardCompatible* placeholder)
        : placeholder_(placeholder) {}

    STJsonForwardCompatibleObjectMeta obtainObjectMeta() override { return {}; }
    ICMJsonForwardCompatible* obtainObject() override { return placeholder_; }
    std::string obtainJsonSchema() override { return {}; }
    std::vector<std::string> obtainReusableJsonSchemas() override { return {}; }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string&) override { return nullptr; }
    std::vector<ChildObject> obtainChildObjects() override { return {}; }
    SaveHandler* createChildSaveHandler(ChildObject) override { return nullptr; }
    std::unordered_map<std::string, QZ::JsonForwardCompatible::STSaveHandlerMeta> obtainSubHandlerMetas() override {
        return {};
    }
    bool isModified() override { return false; }
    void onObjectSaved(ICOJsonValue*) override {}
    void onSaveFinished(const std::vector<ICMJsonForwardCompatible*>&) override {}

private:
    ICMJsonForwardCompatible* const placeholder_;
};

std::vector<ICMJsonForwardCompatible*> placeholdersOf(ICMJsonForwardCompatible& object) {
    auto* model = dynamic_cast<CMJsonForwardCompatible*>(&object);
    qzAssert(model != nullptr);
    if (!model) return {};
    std::vector<ICMJsonForwardCompatible*> placeholders;
    for (ICMJsonForwardCompatible* child : model->getUnknownChildObjects()) {
        const bool isPlaceholder = dynamic_cast<CMJsonForwardCompatibleUnknown*>(child) != nullptr;
        qzAssert(isPlaceholder && !child->getObjectUUID().empty());
        if (isPlaceholder) placeholders.push_back(child);
    }
    return placeholders;
}

std::set<std::string> currentChildUuids(SaveHandler& handler, ICMJsonForwardCompatible& object) {
    std::set<std::string> uuids;
    for (const auto& [child, tag] : handler.obtainChildObjects()) uuids.insert(child ? child->getObjectUUID() : "");
    qzAssert(!uuids.contains(""));
    for (const ICMJsonForwardCompatible* placeholder : placeholdersOf(object)) {
        uuids.insert(placeholder->getObjectUUID());
    }
    return uuids;
}

/// The template is read where it stands; only the values that the host fills are handed out.
void saveVersionJsonProperties(Json element, Json block, const CMPropertyHandlerCollection& collection) {
    element->writeString(kVersion, versionOf(block));
    const QZ::Json::Place pattern = QZ::Json::Place::of(*block);
    for (const auto& [name, ignored] : QZ::Json::membersOf(pattern)) {
        if (isReserved(name)) continue;
        const std::string property(name);
        const auto save = collection.findSavePropertyHandler(property);
        if (!save) continue;
        Json value = element->addKeyValue(property);
        save(value);
        const bool isContainer = value->isArray() || value->isObject();
        if (value->isNull() || (isContainer && value->obtainArraySize() == 0)) element->removeKeyValue(property);
    }
    // A template parsed from text is nested within what text may hold, so the copy never fails.
    const QZ::Json::Place critical = pattern.member(kCritical);
    if (critical && !element->hasJsonValue(kCritical)) {
        QZ::Json::appendCopy(*element, kCritical, critical, QZ::Json::kMaxDepth);
    }
}

void writeIdentity(Json element, const STJsonForwardCompatibleObjectMeta& meta) {
    element->writeBool(kMeta, true);
    element->writeString(kVersion, "");
    element->writeString(kObjectName, meta.ObjectName);
    element->writeString(kObjectTypeId, meta.ObjectTypeID);
    element->writeString(kObjectTypeDisplayName, meta.ObjectTypeDisplayName);
}

}  // namespace

int TreeSaver::saveTree(SaveHandler& root) {
    if (const int error = saveViaHandler(root)) return error;
    // A placeholder that the loaded object of its UUID has since changed defers to that object, and
    // one without children to another placeholder of its UUID that holds them; one without either
    // cannot be written.
    isDeferring_ = false;
    for (ICMJsonForwardCompatible* placeholder : deferred_) {
        const std::string uuid = placeholder->getObjectUUID();
        if (visited_.at(uuid) != Visit::Deferred) continue;
        CSJsonForwardCompatibleUnknownSaveHandler handler(placeholder);
        if (const int error = saveObject(handler, *placeholder, uuid)) return error;
    }
    // A shared object may have been reused by one visit and written by another; it is stored once.
    for (const auto& [uuid, document] : info_.documents) info_.reusedObjects.erase(uuid);
    for (const std::string& uuid : info_.reusedObjects) {
        const std::vector<std::string>& resources = reusedResources_.at(uuid);
        info_.reusedResources.insert(resources.begin(), resources.end());
    }
    std::set<std::string> visited;
    if (!info_.documents.empty()) findMetaVersion(root, visited);
    return 0;
}

int TreeSaver::saveViaHandler(SaveHandler& handler) {
    ICMJsonForwardCompatible* object = handler.obtainObject();
    if (!object) return context_.failForNull("object");
    const std::string uuid = prepareObjectUUID(*object);
    if (info_.rootUuid.empty()) info_.rootUuid = uuid;
    const bool isPlaceholder = dynamic_cast<CSJsonForwardCompatibleUnknownSaveHandler*>(&handler) != nullptr;
    // One document stands for each UUID, so a second object under one would be lost.
    if (!isPlaceholder) {
        const auto [owner, isNew] = objects_.try_emplace(uuid, object);
        if (!isNew && owner->second != object) {
            return context_.fail("save_via_handler:uuid_repeated: " + uuid, "Two objects have the UUID " + uuid);
        }
    }
    if (const int error = ancestry_.enter(context_, uuid)) return error;
    // An object reached on many paths is written once, so it is visited once: the paths to it can
    // be exponentially many. A placeholder can only keep the stored document, so the same object
    // reached as a loaded one is visited again, and what it writes wins; so is one whose placeholder
    // deferred, as another placeholder of the UUID may hold the subtree that the document names.
    const Visit kind = isPlaceholder ? Visit::Placeholder : Visit::Loaded;
    const auto [visit, isFirst] = visited_.try_emplace(uuid, kind);
    const bool isDue =
        isFirst || visit->second == Visit::Deferred || (visit->second == Visit::Placeholder && kind == Visit::Loaded);
    if (isDue) visit->second = kind;
    const int error = isDue ? saveObject(handler, *object, uuid) : 0;
    ancestry_.leave();
    return error;
}

int TreeSaver::saveObject(SaveHandler& handler, ICMJsonForwardCompatible& object, const std::string& uuid) {
    bool isReused = false;
    std::vector<std::string> storedOnly;
    if (useCase_ != UseCase::MultipleLevel) {
        if (const int error = reuseIfUnchanged(handler, object, uuid, isReused, storedOnly)) return error;
    } else if (!isWritable(object.getCompatibleState())) {
        qzAssert(false);
        return context_.fail("save_via_handler:object_not_compatible: " + uuid,
                             "Failed to save to memory, object is not compatible");
    }

    if (!isReused && isDeferring_ && dynamic_cast<CSJsonForwardCompatibleUnknownSaveHandler*>(&handler)) {
        deferred_.push_back(&object);
        visited_.at(uuid) = Visit::Deferred;
        return 0;
    }
    // Written from this build's template, it would lose the newer versions that made it incompatible.
    if (!isReused && object.getCompatibleState() == State::FullyIncompatible) {
        return context_.fail("save_via_handler:object_not_compatible: " + uuid,
                             "Failed to save, object is not compatible: " + uuid);
    }

    std::vector<std::string> childUuids;
    Handlers children;
    if (const int error = collectChildren(handler, object, childUuids, children)) return error;
    // The document that stands for the UUID: the first written, which the map keeps in its place.
    COJson* saved = nullptr;
    if (!isReused) {
        Document document;
        if (const int error = saveObjectToJson(handler, childUuids, document)) return error;
        saved = info_.documents.try_emplace(uuid, std::move(document)).first->second.get();
    }
    for (const auto& child : children) {
        if (const int error = child ? saveViaHandler(*child) : 0) return error;
    }
    if (isReused) return reuseStoredSubtrees(std::move(storedOnly));
    handler.onObjectSaved(saved);
    info_.savedObjects.push_back(&object);
    return 0;
}

int TreeSaver::reuseIfUnchanged(SaveHandler& handler, ICMJsonForwardCompatible& object, const std::string& uuid,
                                bool& isReused, std::vector<std::string>& storedOnly) {
    if (const int error = context_.checkPlainName(uuid)) return error;
    const bool isWritableObject = isWritable(object.getCompatibleState());
    if (isWritableObject && (handler.isModified() || !context_.files->isFile(work_.jsonFile(uuid)))) return 0;

    Document stored;
    if (const int error = readStored(uuid, stored)) return error;
    Json meta = context_.metaBlock(stored.get());
    std::vector<std::string> storedChildren = listOf(meta, kChildObjectUuids);
    const std::set<std::string> current = currentChildUuids(handler, object);
    // A placeholder that shares the subtree of another one of its UUID holds no children of its own.
    const bool isHollow = current.empty() && dynamic_cast<CSJsonForwardCompatibleUnknownSaveHandler*>(&handler);
    isReused = isHollow || current == std::set(storedChildren.begin(), storedChildren.end());
    if (!isReused) return 0;
    if (const int error = reuseStored(uuid, meta, isWritableObject, isReused)) return error;
    if (isHollow) storedOnly = std::move(storedChildren);
    return 0;
}

int TreeSaver::readStored(const std::string& uuid, Document& stored) const {
    if (const int error = context_.checkPlainName(uuid)) return error;
    const std::string path = work_.jsonFile(uuid);
    if (const int error = context_.loadJson(path, stored)) {
        Context::log("obtain_child_object_uuids:failed_to_parse_json_file: " + path);
        return Context::logged(error, "collect_unmodified_object_info:failed_to_parse_json_file: " + path);
    }
    return 0;
}

int TreeSaver::reuseStored(const std::string& uuid, Json meta, bool isWritableObject, bool& isReused) {
    std::vector<std::string> resources = listOf(meta, kResourceUuids);
    for (const std::string& resource : resources) {
        if (const int error = context_.checkPlainName(resource)) return error;
    }
    // A package keeps only the compressed resources that it holds or that a stored document names; an
    // object that lacks one can still be written from its properties.
    const bool lacksResources = useCase_ == UseCase::Package && isWritableObject &&
                                std::ranges::any_of(resources, [&](const std::string& resource) {
                                    return !context_.files->isFile(work_.resourceZipFile(resource));
                                });
    if (lacksResources) {
        isReused = false;
        return 0;
    }
    info_.reusedObjects.insert(uuid);
    reusedResources_[uuid] = std::move(resources);
    raiseMetaVersion(textOf(meta, kObjectVersion));
    return 0;
}

int TreeSaver::reuseStoredSubtrees(std::vector<std::string> pending) {
    // Without recursion, and each document once, however the stored documents nest or share.
    std::ranges::reverse(pending);
    while (!pending.empty()) {
        const std::string uuid = std::move(pending.back());
        pending.pop_back();
        const auto [visit, isFirst] = visited_.try_emplace(uuid, Visit::Placeholder);
        if (!isFirst && visit->second != Visit::Deferred) continue;
        visit->second = Visit::Placeholder;
        Document stored;
        if (const int error = readStored(uuid, stored)) return error;
        Json meta = context_.metaBlock(stored.get());
        bool isReused = true;
        if (const int error = reuseStored(uuid, meta, false, isReused)) return error;
        std::vector<std::string> children = listOf(meta, kChildObjectUuids);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return 0;
}

int TreeSaver::collectChildren(SaveHandler& handler, ICMJsonForwardCompatible& object, std::vector<std::string>& uuids,
                               Handlers& handlers) {
    const bool keepsStoredDocuments = useCase_ != UseCase::MultipleLevel;
    for (const ChildObject& child : handler.obtainChildObjects()) {
        if (!child.first) return context_.failForNull("child object");
        if (!keepsStoredDocuments && child.first->getCompatibleState() == State::FullyIncompatible) continue;
        uuids.push_back(prepareObjectUUID(*child.first));
        handlers.push_back(own(handler.createChildSaveHandler(child)));
    }
    if (!keepsStoredDocuments) return 0;
    for (ICMJsonForwardCompatible* placeholder : placeholdersOf(object)) {
        uuids.push_back(placeholder->getObjectUUID());
        handlers.push_back(std::make_unique<CSJsonForwardCompatibleUnknownSaveHandler>(placeholder));
    }
    return 0;
}

int TreeSaver::saveObjectToJson(SaveHandler& handler, const std::vector<std::string>& childUuids, Document& result) {
    STHandlerSchemaInfo* schema = nullptr;
    if (const int error = context_.obtainSchema(handler, "save_object_to_json", schema)) return error;

    COJson document;
    document.addArrayItem();  // The meta element, which needs the resources first.
    std::vector<std::string> resourceUuids;
    const QZ::Json::ScratchHandles scratch(*schema->schema);
    for (Json block : schema->sortedBlocks) {
        if (isMeta(block)) continue;
        if (const int error = saveVersion(handler, block, document.addArrayItem(), resourceUuids)) return error;
    }
    Json meta = document.obtainArrayItem(0);
    writeIdentity(meta, handler.obtainObjectMeta());
    meta->writeString(kObjectVersion, schema->latestVersion);
    // writeIdentity wrote neither.
    QZ::Json::appendStrings(*meta, kResourceUuids, resourceUuids);
    QZ::Json::appendStrings(*meta, kChildObjectUuids, childUuids);

    // A save keeps every document to its end, and a copy is free of handles and spare capacity. It is
    // made after the check, which refuses a tree too deep to copy.
    if (context_.matches(*schema, &document, ValidateMode::Save)) {
        result = own(document.copy());
        return 0;
    }
    return context_.fail("save_object_to_json:save_result_unmatch_json_schema: \r\n" + logTextOf(&document),
                         "Object json does not match json schema.");
}

int TreeSaver::saveVersion(SaveHandler& handler, Json block, Json element, std::vector<std::string>& resourceUuids) {
    const auto collection = own(handler.createPropertyHandlerCollection(versionOf(block)));
    if (!collection) return context_.failForNull("property handler collection");
    saveVersionJsonProperties(element, block, *collection);
    return useCase_ == UseCase::SingleLevel ? 0 : saveResources(*collection, element, resourceUuids);
}

int TreeSaver::saveResources(const CMPropertyHandlerCollection& collection, Json element,
                             std::vector<std::string>& uuids) {
    if (const auto save = collection.getSaveResourcesHandler(); save && !save()) {
        const std::string version = versionOf(element);
        return context_.fail("save_version_json_resources:save_resources_failed: version " + version,
                             "Failed to save resources in version " + version);
    }
    const auto obtain = collection.getObtainResourcesHandler();
    if (!obtain) return 0;
    const auto paths = obtain();
    if (paths.empty()) return 0;

    Json resources = addObject(element, kResources);
    for (const auto& [key, path] : paths) {
        if (!context_.files->isFile(path)) {
            Context::log(std::string("save_version_json_resources:resource_file_provided_but_not_found: ")
                             .append(key)
                             .append(", ")
                             .append(path),
                         false);
            continue;
        }
        const std::string& uuid = uuids.emplace_back(context_.converter().createUUID());
        resources->writeString(key, uuid);
        info_.newResources.emplace(uuid, path);
    }
    return 0;
}

std::string TreeSaver::prepareObjectUUID(ICMJsonForwardCompatible& object) const {
    if (object.getObjectUUID().empty()) object.setObjectUUID(context_.converter().createUUID());
    return object.getObjectUUID();
}

void TreeSaver::findMetaVersion(SaveHandler& handler, std::set<std::string>& visited) {
    const std::string key = typeid(handler).name();
    if (!visited.insert(key).second) return;
    if (const auto cached = context_.schemas.find(key); cached != context_.schemas.end()) {
        raiseMetaVersion(cached->second.latestVersion);
    } else {
        COJson schema(handler.obtainJsonSchema());
        raiseMetaVersion(context_.latestVersion(&schema));
    }
    for (const auto& [id, type] : childTypesOf(handler)) {
        if (type.handler) findMetaVersion(*type.handler, visited);
    }
}

void TreeSaver::raiseMetaVersion(const std::string& version) {
    if (context_.helper->compareVersions(info_.metaVersion, version) < 0) info_.metaVersion = version;
}

}  // namespace persistence
