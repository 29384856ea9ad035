/*
 * Rebuilds a tree of host objects from stored JSON documents, which come from work files or, in
 * the MultipleLevel use case, from a graph in memory. The walk starts at the root: a document's
 * blocks are sorted by version, validated against the handler's schema and passed version by
 * version to the host's property and resource handlers, and then the children named in its meta
 * block are loaded in turn. A child without a handler becomes a placeholder that carries its
 * identity and its own children. Methods return 0 or an error that ends the load, and objects
 * created so far stay in `created_` until they are handed over.
 */
#include "persistence/tree_loader.h"

#include <qz/core/libqz_log.h>

namespace persistence {
namespace {

using namespace keywords;

using namespace QZ::JsonForwardCompatible;
using QZ::Json::Place;

// The load reads the library's own parts of a document where they stand, and makes handles only for
// the values that a host's handlers are given.

/// The string member `key` of `object`; empty for anything else.
std::string textAt(Place object, std::string_view key) {
    const Place member = object.member(key);
    return member && member.isString() ? member.text() : std::string();
}

bool isMetaBlock(Place block) {
    const Place mark = block.member(kMeta);
    return mark && mark.isTrue();
}

/// The strings of the array `key` that every meta block should have.
std::vector<std::string> stringsAt(Place meta, const char* key) {
    // A document without a meta block is let through, but a meta block must have the array, even
    // if it is empty.
    qzAssert(!meta || meta.member(key));
    std::vector<std::string> strings;
    for (const Place item : QZ::Json::itemsOf(meta.member(key))) {
        // Items that are not strings are dropped, so the result can be shorter than the array.
        if (item.isString()) strings.push_back(item.text());
    }
    return strings;
}

/// The blocks of `document` in version order, as `Context::sortedBlocks` gives them.
std::vector<Place> sortedBlocksOf(const Context& context, Place document) {
    std::vector<Place> blocks = document.isObject() ? std::vector<Place>{document} : QZ::Json::itemsOf(document);
    // A single block has nothing to be compared with, so its version is not even read.
    if (blocks.size() < 2) return blocks;
    std::vector<std::pair<std::string, Place>> versioned;
    versioned.reserve(blocks.size());
    for (const Place block : blocks) versioned.emplace_back(textAt(block, kVersion), block);
    // The sort is stable, so blocks of equal version keep their document order: 1.2, 1.0, 1.2
    // becomes 1.0, the first 1.2, the second 1.2.
    sortStably(versioned, [&](const auto& first, const auto& second) {
        return context.helper->compareVersions(first.first, second.first) < 0;
    });
    for (size_t index = 0; index < blocks.size(); ++index) blocks[index] = versioned[index].second;
    return blocks;
}

// The first marked block in the given order wins; without one the result is an empty Place, which
// tests false.
Place metaOf(const std::vector<Place>& blocks) {
    const auto found = std::ranges::find_if(blocks, isMetaBlock);
    return found != blocks.end() ? *found : Place();
}

/// The meta block of `document`, as `metaOf` finds it among the sorted blocks. The order matters only
/// when more than one block is marked, so a document with one is not sorted.
Place metaOf(const Context& context, Place document) {
    // A document that is one object is merely wrapped as a list of one block here; nothing is
    // compared.
    if (!document.isArray()) return metaOf(sortedBlocksOf(context, document));
    Place only;
    for (size_t index = 0; index < document.size(); ++index) {
        const Place block = document.item(index);
        if (!isMetaBlock(block)) continue;
        // A second marked block makes the order count. With marked blocks of versions 1.1 and 1.0
        // in that order, the sorted search returns the one of 1.0.
        if (only) return metaOf(sortedBlocksOf(context, document));
        only = block;
    }
    return only;
}

/// The members of `element` that are not reserved.
std::vector<QZ::Json::PlaceMember> propertiesAt(Place element) {
    std::vector<QZ::Json::PlaceMember> members = QZ::Json::membersOf(element);
    // A reserved name that got through would be looked up as a property, and a property without a
    // handler fails the load.
    std::erase_if(members, [](const QZ::Json::PlaceMember& member) { return isReserved(member.name); });
    return members;
}

bool hasCriticalProperties(Place element) {
    std::unordered_set<std::string_view> names;
    for (const Place item : QZ::Json::itemsOf(element.member(kCritical))) {
        if (item.isString()) names.insert(item.view());
    }
    // A name in the critical list matters only if the element also has a member of that name, so a
    // list naming absent members gives false.
    if (names.empty()) return false;
    return std::ranges::any_of(QZ::Json::membersOf(element),
                               [&](const QZ::Json::PlaceMember& member) { return names.contains(member.name); });
}

/// What ignoring a newer element means for its object. Its resources are data that a rewrite from the
/// properties would drop, as much as its properties are.
State stateAfterSkipping(Place element) {
    // Critical properties are tested first because they outweigh the rest. Otherwise an element
    // with only reserved members and an empty resources object is Compatible, while one ordinary
    // property or one resource makes it PartiallyCompatible.
    if (hasCriticalProperties(element)) return State::FullyIncompatible;
    const Place resources = element.member(kResources);
    const bool holdsResources = resources && resources.isObject() && resources.size() > 0;
    return propertiesAt(element).empty() && !holdsResources ? State::Compatible : State::PartiallyCompatible;
}

}  // namespace

int TreeLoader::loadTree(LoadHandler& handler) {
    qzAssert(!stored_.rootUuid.empty());
    Document document;
    size_t bytes = 0;
    if (const int error = findDocument(stored_.rootUuid, "load_via_handler:object_json_not_found", document, &bytes)) {
        return error;
    }
    // Must be counted before loadViaHandler, which checks the bytes it builds against the bytes
    // read.
    readBytes_ += bytes;
    Target root;
    if (const int error = prepareLoadObject(handler, stored_.rootUuid, root)) return error;
    if (const int error = loadViaHandler(handler, root, stored_.rootUuid, document.get(), bytes)) return error;
    // Nothing after this can fail, so ownership of a created root ends here. On the error returns
    // above, it stays in `created_` and is destroyed with the loader.
    handOver(root.object);
    handler.onLoadFinished(root.object, loadedByType_);
    return 0;
}

// Loads the one given document and none of the children that its meta block may name, so both
// callbacks get empty maps. The object's UUID is set to the empty string.
int TreeLoader::loadSingleObject(LoadHandler& handler, Json document) {
    Target root;
    if (const int error = prepareLoadObject(handler, "", root)) return error;
    if (const int error = loadObjectFromJson(handler, root, document, sortedBlocksOf(context_, Place::of(*document)))) {
        return error;
    }
    handOver(root.object);
    handler.onChildObjectsLoaded(root.object, {});
    handler.onLoadFinished(root.object, {});
    return 0;
}

// An object offered by the handler comes first, even if the UUID was loaded before; its document
// is then loaded again into that object. Next comes the object already loaded under the UUID, and
// last a new one.
int TreeLoader::prepareLoadObject(LoadHandler& handler, const std::string& uuid, Target& target) {
    Object* object = handler.obtainObject();
    if (!object && loadedByUuid_.contains(uuid)) {
        object = loadedByUuid_.at(uuid);
        target.isLoaded = true;
    } else if (!object) {
        object = handler.createObject();
        // The map owns the object from here on, so a later error cannot leak it. A null from
        // createObject is caught by the cast below, as is an object of an unrelated class.
        created_.try_emplace(object, object);
        target.isCreated = true;
    }
    target.object = dynamic_cast<CMJsonForwardCompatible*>(object);
    if (!target.object) return context_.failForNull("object");
    target.object->setObjectUUID(uuid);
    return 0;
}

void TreeLoader::handOver(Object* object) {
    // Objects that the host supplied, or that were handed over through another parent, have no
    // entry, so the call does nothing for them.
    if (const auto entry = created_.extract(object)) std::ignore = entry.mapped().release();
}

int TreeLoader::findDocument(const std::string& uuid, const std::string& logLine, Document& document, size_t* bytes) {
    if (useCase_ != UseCase::MultipleLevel) {
        // The UUID becomes part of a file name, so it is checked before a path is built from it.
        if (const int error = context_.checkPlainName(uuid)) return error;
        const std::string path = work_.jsonFile(uuid);
        if (const auto held = unpacked_ ? unpacked_->take(uuid + ".json") : std::nullopt) {
            // What does not parse is read from the file after all, which fails as it always did.
            document = std::make_unique<COJson>(held->data(), held->size(), false);
            if (document->getIsValidJson()) {
                if (bytes) *bytes = held->size();
                return 0;
            }
        }
        if (bytes) *bytes = context_.sizeOf(path);
        return Context::logged(context_.loadJson(path, document),
                               "prepare_load_json_from_file:parse_json_file_failed:" + path);
    }
    const auto found = stored_.documents.find(uuid);
    if (found == stored_.documents.end()) return context_.fail(logLine, "Failed to obtain object json to load");
    if (bytes) *bytes = found->second.bytes;
    // A copy, so that the handles of the load stay out of the host's graph.
    document = found->second.place.copy();
    return document ? 0 : context_.fail(logLine, "Failed to obtain object json to load");
}

// Reads a document's meta block once per UUID and caches it. `document` is filled only on a first
// read from files; after a cache hit or a read from the graph it stays null, and the caller must
// fetch the document itself.
int TreeLoader::findMeta(const std::string& uuid, const StoredMeta*& meta, Document* document) {
    if (const auto known = metas_.find(uuid); known != metas_.end()) {
        meta = &known->second;
        return 0;
    }
    const std::string logLine = "find_object_json_and_load_object_meta:object_json_not_found: " + uuid;
    Document parsed;
    StoredMeta read;
    Place stored;
    if (useCase_ == UseCase::MultipleLevel) {
        // Read where it stands in the graph: only an object that is loaded needs a copy.
        const auto found = stored_.documents.find(uuid);
        if (found == stored_.documents.end()) return context_.fail(logLine, "Failed to obtain object json to load");
        stored = found->second.place;
        read.bytes = found->second.bytes;
    } else {
        if (const int error = findDocument(uuid, logLine, parsed, &read.bytes)) return error;
        stored = Place::of(*parsed);
    }
    // Reached once per UUID, because cached ones return above. A repeated child therefore adds to
    // the built bytes but not to the read bytes, which is what the limit in `build` measures.
    readBytes_ += read.bytes;
    const Place block = metaOf(context_, stored);
    read.name = textAt(block, kObjectName);
    read.type = textAt(block, kObjectTypeId);
    read.displayName = textAt(block, kObjectTypeDisplayName);
    read.children = stringsAt(block, kChildObjectUuids);
    // Pointers to elements of an unordered_map survive later insertions. The callers depend on
    // this, as they hold `meta` while their recursion adds more entries.
    meta = &metas_.emplace(uuid, std::move(read)).first->second;
    if (document) *document = std::move(parsed);
    return 0;
}

int TreeLoader::build(const std::string& uuid, size_t bytes) {
    // A 100-byte document built three times adds 300 bytes and three times the cost per object
    // here, but only 100 to `readBytes_`. A total exactly at the bound still passes.
    builtBytes_ += kLoadCostPerObject + bytes;
    if (builtBytes_ <= kLoadBuildFactor * readBytes_ + kLoadBuildAllowance) return 0;
    return context_.fail("objects_repeated_too_often: " + uuid, "Objects are repeated too often");
}

int TreeLoader::loadViaHandler(LoadHandler& handler, const Target& target, const std::string& uuid, Json document,
                               size_t bytes) {
    if (const int error = build(uuid, bytes)) return error;
    // Paired with `leave` at the end. The error returns between them skip it, which is fine only
    // because an error ends the whole load.
    if (const int error = ancestry_.enter(context_, uuid)) return error;
    const std::vector<Place> blocks = sortedBlocksOf(context_, Place::of(*document));
    const Place meta = metaOf(blocks);
    const std::vector<std::string> childUuids = stringsAt(meta, kChildObjectUuids);
    // Comes before the children because it sets the compatible state that is read next.
    if (const int error = loadObjectFromJson(handler, target, document, blocks)) return error;

    CMJsonForwardCompatible& object = *target.object;
    // Without a source, each child becomes a placeholder, and so does everything below it: the
    // host gets no handlers for the subtree of a fully incompatible object.
    LoadHandler* childSource = object.getCompatibleState() == State::FullyIncompatible ? nullptr : &handler;
    ObjectsByType children;
    for (const std::string& child : childUuids) {
        if (const int error = loadChild(childSource, object, child, children)) return error;
    }
    // Done only when all children have loaded, so that a failing child leaves its created siblings
    // in the loader's ownership.
    for (const auto& [type, child] : children) handOver(child);
    handler.onChildObjectsLoaded(&object, children);

    loadedByType_.emplace(textAt(meta, kObjectTypeId), &object);
    // Registered after the subtree is complete, so an object still being loaded is never found as
    // loaded. If the host supplies several objects for one UUID, the first stays registered.
    loadedByUuid_.emplace(uuid, &object);
    ancestry_.leave();
    return 0;
}

int TreeLoader::loadChild(LoadHandler* parentHandler, CMJsonForwardCompatible& parent, const std::string& uuid,
                          ObjectsByType& children) {
    Document document;
    const StoredMeta* meta = nullptr;
    if (const int error = findMeta(uuid, meta, &document)) return error;
    const std::string type = meta->type;
    const auto handler = own(parentHandler ? parentHandler->createChildLoadHandler(type) : nullptr);
    // There is no handler either because the parent has none to offer or because the parent's
    // handler returned none for this type.
    if (!handler) return loadPlaceholder(parent, uuid, *meta);

    Target child;
    if (const int error = prepareLoadObject(*handler, uuid, child)) return error;
    // A shared child that is already loaded is only listed under this parent too; its properties
    // and children are not loaded again.
    if (!child.isLoaded) {
        if (!document) {
            if (const int error = findDocument(uuid, "load_via_handler:object_json_not_found", document)) return error;
        }
        if (const int error = loadViaHandler(*handler, child, uuid, document.get(), meta->bytes)) return error;
    }
    children.emplace(type, child.object);
    return 0;
}

int TreeLoader::loadPlaceholder(CMJsonForwardCompatible& parent, const std::string& uuid, const StoredMeta& meta) {
    // A placeholder keeps only these strings, so they are counted instead of the whole document.
    if (const int error = build(uuid, meta.name.size() + meta.type.size() + meta.displayName.size())) return error;
    if (const int error = ancestry_.enter(context_, uuid)) return error;
    auto placeholder = own(createUnknown_ ? createUnknown_() : nullptr);
    if (!placeholder) return context_.failForNull("unknown object factory");
    placeholder->setObjectUUID(uuid);
    placeholder->setObjectName(meta.name);
    placeholder->setObjectTypeID(meta.type);
    placeholder->setObjectTypeDisplayName(meta.displayName);

    // Placeholders of one UUID share the subtree that the first holds: one made on every path to a
    // shared child would make the placeholders grow with the product of the sharing.
    ObjectsByType none;
    const bool holdsSubtree = placeholders_.insert(uuid).second;
    for (const std::string& child : holdsSubtree ? meta.children : std::vector<std::string>()) {
        // The null handler makes loadChild return through loadPlaceholder, so `none` stays empty
        // and the children attach themselves to `placeholder`.
        if (const int error = loadChild(nullptr, *placeholder, child, none)) return error;
    }
    // Released only once the subtree is complete; an earlier return destroys the placeholder.
    parent.getUnknownChildObjects().push_back(placeholder.release());
    ancestry_.leave();
    return 0;
}

int TreeLoader::loadObjectFromJson(LoadHandler& handler, const Target& target, Json document,
                                   const std::vector<Place>& blocks) {
    STHandlerSchemaInfo* schema = nullptr;
    if (const int error = context_.obtainSchema(handler, "load_object_from_json", schema)) return error;
    // The whole document is validated before any host handler sees a value of it.
    if (!context_.matches(*schema, document, ValidateMode::Load)) {
        return context_.fail("load_object_from_json:object_json_unmatch_json_schema: \r\n" + logTextOf(document),
                             "Object json does not match json schema.");
    }
    // Objects that the host supplied or that were loaded before are not initialized. The version
    // passed is the highest, as the blocks are sorted: 1.1 for blocks 1.0 and 1.1.
    if (target.isCreated)
        handler.initializeCreatedObject(target.object, blocks.empty() ? "" : textAt(blocks.back(), kVersion));

    // Only a version that the template defines has passed validation; any other stays stored data.
    State state = State::Compatible;
    for (const Place element : blocks) {
        if (isMetaBlock(element)) continue;
        const std::string version = textAt(element, kVersion);
        // With a template that defines 1.0 and 1.2, block 1.0 is loaded, while 1.3 is skipped as
        // newer and 1.1 as unknown. The maximum keeps the most severe state of the skipped blocks,
        // so the values of State must rise from Compatible to FullyIncompatible.
        if (context_.helper->compareVersions(version, schema->latestVersion) > 0 || !schema->versions.contains(version))
            state = std::max(state, stateAfterSkipping(element));
        else if (const int error = loadVersion(handler, target.object, *document, element))
            return error;
    }
    target.object->setCompatibleState(state);
    return 0;
}

int TreeLoader::loadVersion(LoadHandler& handler, Object* object, const ICOJsonValue& document, Place element) {
    const std::string version = textAt(element, kVersion);
    const auto collection = own(handler.createPropertyHandlerCollection(object, version));
    if (!collection) return context_.failForNull("property handler collection");
    for (const auto& [name, value] : propertiesAt(element)) {
        const Member property{std::string(name), QZ::Json::handleOf(document, value)};
        if (const int error = loadProperty(*collection, property, version)) return error;
    }
    return useCase_ == UseCase::SingleLevel ? 0 : loadResources(*collection, element);
}

int TreeLoader::loadProperty(const CMPropertyHandlerCollection& collection, const Member& property,
                             const std::string& version) {
    const auto load = collection.findLoadPropertyHandler(property.name);
    // A missing handler is an error, not a reason to skip: only versions that the template defines
    // get here.
    if (load && load(property.value)) return 0;
    const std::string reason = load ? "load_property_failed" : "property_handler_not_found";
    return context_.fail(
        "load_version_json_properties:" + reason + ": property " + property.name + ", version " + version,
        "Failed to load property " + property.name + " in version " + version);
}

int TreeLoader::loadResources(const CMPropertyHandlerCollection& collection, Place element) {
    const std::string version = textAt(element, kVersion);
    const Place resources = element.member(kResources);
    if (const auto obtain = collection.getObtainResourcesHandler();
        obtain && resources && useCase_ != UseCase::Directory) {
        for (const auto& [key, path] : obtain()) {
            // The host's keys decide what is restored. A key that the document lacks is passed
            // over, and a resource that the host does not name is not written.
            if (!resources.member(key)) continue;
            if (const int error = restoreResource(key, textAt(resources, key), path, version)) return error;
        }
    }
    // Runs after the files are in place, and also when the element has no resources or the use
    // case is Directory. Having no handler counts as success.
    if (const auto load = collection.getLoadResourcesHandler(); !load || load()) return 0;
    return context_.fail("load_version_json_resources:load_resources_failed: version " + version,
                         "Failed to load resources in version " + version);
}

int TreeLoader::restoreResource(const std::string& key, const std::string& uuid, const std::string& path,
                                const std::string& version) {
    const bool isPackage = useCase_ == UseCase::Package;
    // Only a package turns the UUID into a file name; otherwise it is just a key into
    // `resourceData`.
    if (const int error = isPackage ? context_.checkPlainName(uuid) : 0) return error;
    const std::string problem = isPackage ? unzipResource(uuid, path) : writeResource(uuid, path);
    if (problem.empty()) return 0;
    const std::string step = isPackage ? "unzip_resource_files_to_actual_location: " : "write_resource_data_to_files: ";
    return context_.fail(step + problem + " for resource " + key,
                         "Failed to load resource " + key + " in version " + version);
}

std::string TreeLoader::unzipResource(const std::string& uuid, const std::string& path) {
    const std::string source = work_.resourceZipFile(uuid);
    if (!context_.files->isFile(source) || !succeeded(context_.app, context_.checkNotSpecial(source))) {
        return "resource zip file is not found in location " + source;
    }
    if (!succeeded(context_.app, context_.files->createDirectory(parentOf(path)))) {
        return "failed to create resource file directory " + parentOf(path);
    }
    // The budget is shared by all resources of the load, so each file leaves less for the next.
    if (!succeeded(context_.app, gunzipWithin(context_, source, path, *budget_))) {
        return "failed to unzip resource file " + source + " to " + path;
    }
    return {};
}

std::string TreeLoader::writeResource(const std::string& uuid, const std::string& path) {
    const auto data = stored_.resourceData.find(uuid);
    if (data == stored_.resourceData.end()) return "cannot find resource data";
    if (!succeeded(context_.app, context_.files->createDirectory(parentOf(path)))) {
        return "failed to create resource file directory " + parentOf(path);
    }

    const std::string bytes = context_.converter().decodeFromBase64(data->second);
    // The size is known only after decoding, and the file is opened only if the budget allows it.
    // Data named by three objects is charged three times.
    if (!budget_->take(bytes.size())) return "resource data is written more often than the graph allows";
    const auto stream = context_.newStream();
    int error = stream->openFile(path, OpenType::Write, true);
    if (error == 0) error = stream->write(bytes.data(), bytes.size());
    // Each step runs only if the one before succeeded, and a failed close counts as a failed
    // write.
    if (error == 0) error = stream->closeFile();
    return succeeded(context_.app, error) ? "" : "failed to write resource data to " + path;
}

}  // namespace persistence
