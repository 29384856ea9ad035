/*
 * Saves and loads small notebooks through handlers that a host supplies, and checks what the
 * service does when these handlers fail, build very deep content or keep pointers to JSON values.
 * The loaders and savers override single callbacks of the notebook's Loader and Saver, and the
 * service calls them during a save or load. Tests usually save with the app "writer" and load the
 * result with "reader". Content past the depth limit has to come back as an error, and long chains
 * of objects have to be handled, without using up the stack.
 */
#include <gmock/gmock.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/notebook.h"

namespace {

using namespace notebook;
using testing::ElementsAre;

// Adds the prefix of the service's log lines, so that a test can compare whole lines and not just
// parts of them.
std::string logLine(const std::string& text) {
    return "json | json_forward_compatible_save_load:" + text;
}

/// Loads the root into an object of the host, through functions that a test may spoil.
struct InPlaceLoader : Loader {
    using Loader::Loader;

    // Hands the service an object that exists already. It stays a member of the loader, so the
    // loader must outlive the load, and a test can still read the object after a failure.
    ICMJsonForwardCompatible* obtainObject() override { return &node; }
    // With an object supplied by the host there is none to create, so a call of this fails the
    // test.
    void initializeCreatedObject(ICMJsonForwardCompatible*, const std::string&) override { ADD_FAILURE(); }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(ICMJsonForwardCompatible* object,
                                                                 const std::string& version) override {
        CMPropertyHandlerCollection* collection = Loader::createPropertyHandlerCollection(object, version);
        // Runs after the regular functions are in place, so a test can replace one of them or the
        // whole collection. An empty function leaves everything as it is.
        if (spoil) spoil(*collection);
        return collection;
    }
    // Runs only at the end of a successful load, so after a failure the count is still 0.
    void onLoadFinished(ICMJsonForwardCompatible*, const ObjectsByType& objects) override { loaded = objects.size(); }

    Node node;
    std::function<void(CMPropertyHandlerCollection&)> spoil;
    size_t loaded = 0;
};

struct Handlers : testing::Test {
    // Loads a graph of many levels, as the false says, and returns the message of the error, or an
    // empty string on success.
    std::string load(InPlaceLoader& loader, const ICOJsonValue& graph) const {
        return test::takeError(reader.service->loadFromMemory(&loader, &graph, false, newPlaceholder)).message;
    }

    // Holds the folders of both apps and is declared before them, so it is destroyed last.
    test::TempDirectory folder;
    App writer{2, folder / "writer"};
    App reader{2, folder / "reader"};
};

TEST_F(Handlers, AnObjectOfTheHostIsFilledAndSurvivesAFailure) {
    // The inner call makes the root and returns it, and the outer one adds a child to it: two
    // objects in all.
    writer.add(writer.add(nullptr, {{"Title", "root"}}), {});
    const auto graph = saveGraph(writer);
    InPlaceLoader loader(reader);
    ASSERT_EQ(load(loader, *graph), "");
    EXPECT_EQ(loader.node.getObjectUUID(), writer.root->getObjectUUID());
    EXPECT_EQ(loader.node.children.size(), 1U);
    EXPECT_EQ(loader.loaded, 2U);

    (*graph)["ObjectJsons"]->removeKeyValue(writer.root->children[0]->getObjectUUID());
    InPlaceLoader failing(reader);
    EXPECT_EQ(load(failing, *graph), "Failed to obtain object json to load");
    // The root was filled before its child turned out to be missing. As the object belongs to the
    // host, the failure neither deletes it nor undoes what was loaded.
    EXPECT_EQ(failing.node.values["Title"], "root");
    EXPECT_EQ(failing.loaded, 0U);
}

TEST_F(Handlers, EachFailureOfALoadHasItsMessageAndItsLogLine) {
    using Collection = CMPropertyHandlerCollection;
    // Each case breaks one step of the load: no function for the property, a function that returns
    // false, a resource function that returns false, and, with nothing spoiled, resource data
    // missing from the graph.
    const struct {
        std::function<void(Collection&)> spoil;
        std::string message, line;
    } cases[] = {
        {[](Collection& functions) { functions = Collection(); }, "Failed to load property File in version 1.0",
         "load_version_json_properties:property_handler_not_found: property File, version 1.0"},
        {[](Collection& functions) {
             functions = Collection();
             functions.addLoadPropertyHandler("File", [](ICOJsonValue*) { return false; });
         },
         "Failed to load property File in version 1.0",
         "load_version_json_properties:load_property_failed: property File, version 1.0"},
        {[](Collection& functions) {
             functions.setObtainResourcesHandler(nullptr);
             functions.setLoadResourcesHandler([] { return false; });
         },
         "Failed to load resources in version 1.0", "load_version_json_resources:load_resources_failed: version 1.0"},
        {nullptr, "Failed to load resource data in version 1.0",
         "write_resource_data_to_files: cannot find resource data for resource data"},
    };
    test::writeFile(folder / "writer/plot", "bytes");
    writer.add(nullptr, {{"File", "plot"}});
    const auto graph = saveGraph(writer);
    // Taken out for all cases, though only the last one meets the gap: the other three fail at an
    // earlier step, as their messages show.
    graph->removeKeyValue("ResourcesData");
    for (const auto& [spoil, message, line] : cases) {
        InPlaceLoader loader(reader);
        loader.spoil = spoil;
        const test::LogCapture log;
        EXPECT_EQ(load(loader, *graph), message);
        // Requires exactly one line, so a failure may not be logged a second time further up.
        EXPECT_THAT(log.messages(), ElementsAre(logLine(line)));
    }
}

TEST_F(Handlers, ADocumentListsItsMembersInOrderAndSkipsAMissingResource) {
    // No file "gone" is ever written, which makes the resource the missing one. The fixed
    // identifier lets the expected document be spelled out in full.
    writer.add(nullptr, {{"File", "gone"}, {"Title", ""}, {"Cipher", "c"}})->setObjectUUID("r");
    const test::LogCapture log;
    // The members follow an order of their own: Title comes before File although the host names
    // File first. An empty title is still written. The save succeeds without the file, and both
    // the list of resources and their data stay empty.
    EXPECT_EQ(saveGraph(writer)->obtainJsonString(),
              R"({"RootObjectUUID":"r","MetaVersion":"2.0","ObjectJsons":{"r":[)"
              R"({"_META_":true,"_VERSION_":"","ObjectName":"name","ObjectTypeID":"Page",)"
              R"("ObjectTypeDisplayName":"A Page","ObjectVersion":"2.0","ResourceUUIDs":[],"ChildObjectUUIDs":[]},)"
              R"({"_VERSION_":"1.0","Title":"","File":"gone","_RESOURCES_":{}},)"
              R"({"_VERSION_":"2.0","Cipher":"c","_CRITICAL_":["Cipher"]}]},"ResourcesData":{}})");
    EXPECT_THAT(log.messages(),
                ElementsAre(logLine("save_version_json_resources:resource_file_provided_but_not_found: data, " +
                                    folder / "writer/gone")));
}

/// A property "Deep" under a template that holds itself, filled by the host to any depth; and one
/// whose values are those of a type, which any kind of value may be compared with.
constexpr char kRecursiveSchema[] =
    R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
        "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]},
        {"_VERSION_":"1.0","_INTERNAL_":{"_TEMPLATE_DEFINITION_":{"_TEMPLATE_A":{"P":"_TEMPLATE_A"}}},
         "Deep":"_TEMPLATE_A"}])";
constexpr char kTypedSchema[] =
    R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
        "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]},
        {"_VERSION_":"1.0","_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_C":[1,{"P":{}}]}},"Deep":"_TYPE_C"}])";

// Nests objects under the key "P" by a loop, so that building 300,000 levels needs no stack. A
// depth of 2 gives {"P":{"P":{}}}; a depth of 0 writes nothing.
void writeChain(ICOJsonValue* value, size_t depth) {
    for (size_t level = 0; level < depth; ++level) value = value->addKeyValue("P"), value->writeObject();
}

struct DeepSaver : Saver {
    using Saver::Saver;
    std::string obtainJsonSchema() override { return kRecursiveSchema; }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string& version) override {
        auto* collection = Saver::createPropertyHandlerCollection(version);
        // Added to the regular functions, not in place of them. The depth is read when the
        // function runs, so one saver can serve several saves with different depths.
        collection->addSavePropertyHandler("Deep", [this](ICOJsonValue* value) { writeChain(value, depth); });
        return collection;
    }
    size_t depth = 0;
};

// Writes the same chain as its base and differs only in the schema that the chain is checked
// against.
struct TypedSaver : DeepSaver {
    using DeepSaver::DeepSaver;
    std::string obtainJsonSchema() override { return kTypedSchema; }
};

struct DeepLoader : Loader {
    using Loader::Loader;
    std::string obtainJsonSchema() override { return kRecursiveSchema; }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(ICMJsonForwardCompatible* object,
                                                                 const std::string& version) override {
        auto* collection = Loader::createPropertyHandlerCollection(object, version);
        // Accepts any value, so when a load is refused, the refusal comes from the check against
        // the schema and not from this function.
        collection->addLoadPropertyHandler("Deep", [](ICOJsonValue*) { return true; });
        return collection;
    }
};

TEST_F(Handlers, ContentDeeperThanAnyTextIsRefusedAndWhatIsSavedLoads) {
    writer.add(nullptr, {});
    DeepSaver saver(writer);
    DeepLoader loader(reader);
    // Past the limit, neither the check nor the log line that tells of the refusal may recurse.
    for (const size_t depth : {size_t{1000}, size_t{20'000}, size_t{300'000}}) {
        saver.depth = depth;
        ICOJsonValue* saved = nullptr;
        const int error = writer.service->saveToMemory(&saver, &saved, true);
        if (depth > 1000) {
            EXPECT_EQ(test::takeError(error).message, "Object json does not match json schema.");
            continue;
        }
        ASSERT_EQ(error, 0);
        const auto document = test::own(saved);
        // Goes through the text on purpose: whatever the save accepts must also parse again and
        // load.
        const COJson reparsed(document->obtainJsonString());
        ASSERT_TRUE(reparsed.getIsValidJson());
        EXPECT_EQ(reader.service->loadFromMemory(&loader, &reparsed, true, newPlaceholder), 0);
    }

    // Built directly in memory, so no check of the saver has seen it and the load has to refuse
    // the depth by itself.
    COJson deep(R"([{"_META_":true,"_VERSION_":""},{"_VERSION_":"1.0"}])");
    writeChain(deep.obtainArrayItem(1)->addKeyValue("Deep"), 300'000);
    EXPECT_EQ(test::takeError(reader.service->loadFromMemory(&loader, &deep, true, newPlaceholder)).message,
              "Object json does not match json schema.");
    // The same document in a graph of many levels, which is taken apart as text.
    COJson graph(R"({"RootObjectUUID":"r","MetaVersion":"1.0","ObjectJsons":{"r":[{"_META_":true,"_VERSION_":"",)"
                 R"("ObjectTypeID":"Page","ResourceUUIDs":[],"ChildObjectUUIDs":[]},{"_VERSION_":"1.0"}]}})");
    // The shallow round shows that the graph is valid, so depth is the only reason for the refusal
    // in the other one.
    for (const size_t depth : {size_t{1}, size_t{300'000}}) {
        // Each depth gets its own copy, since the chain is written into the document.
        const auto copy = test::own(graph.copy());
        writeChain(copy->obtainJsonValue("ObjectJsons")->obtainJsonValue("r")->obtainArrayItem(1)->addKeyValue("Deep"),
                   depth);
        const int error = reader.service->loadFromMemory(&loader, copy.get(), false, newPlaceholder);
        if (depth == 1) {
            EXPECT_EQ(error, 0);
        } else {
            EXPECT_EQ(test::takeError(error).message, "Object json does not match json schema.");
        }
    }

    // A value of a type is compared as text: one that parses again is, a deeper one is refused.
    TypedSaver typed(writer);
    // Depth 1 writes {"P":{}}, one of the two values that the type lists; depth 2 writes
    // {"P":{"P":{}}}, which is not among them. The second number says only whether an error is
    // expected, not which code.
    for (const auto& [depth, error] :
         {std::pair{size_t{1}, 0}, std::pair{size_t{2}, 1}, std::pair{size_t{300'000}, 1}}) {
        typed.depth = depth;
        ICOJsonValue* saved = nullptr;
        const int result = writer.service->saveToMemory(&typed, &saved, true);
        EXPECT_EQ(result != 0, error != 0) << depth;
        if (result != 0) {
            EXPECT_EQ(test::takeError(result).message, "Object json does not match json schema.");
        }
        delete saved;
    }
}

/// Properties whose templates take any value, and so do not descend into it.
constexpr char kAnySchema[] =
    R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
        "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]},
        {"_VERSION_":"1.0","Value":"_VALUE_","List":[],"Record":{}}])";

struct AnySaver : Saver {
    using Saver::Saver;
    std::string obtainJsonSchema() override { return kAnySchema; }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string&) override {
        // Starts from an empty collection, so that the property under test is the only one
        // written.
        auto* collection = new CMPropertyHandlerCollection;
        collection->addSavePropertyHandler(property, [this](ICOJsonValue* value) {
            // The template of "List" is an array, so the chain goes into an item of it; written
            // directly, it would turn the value into an object.
            if (property == "List") value = value->addArrayItem();
            writeChain(value, depth);
        });
        return collection;
    }
    std::string property;
    size_t depth = 0;
};

TEST_F(Handlers, ADeepValueUnderATemplateThatTakesAnythingIsRefused) {
    writer.add(nullptr, {});
    AnySaver saver(writer);
    for (const char* property : {"Value", "List", "Record"}) {
        saver.property = property;
        // The first depth is allowed and shows that the templates do accept the chain. The other
        // two are refused, one a little past the limit and one far beyond it.
        for (const size_t depth : {size_t{100}, size_t{1100}, size_t{100'000}}) {
            saver.depth = depth;
            std::vector<int> errors;
            // Together with the save to a file below, this makes three ways to save, and all of
            // them must give the same verdict.
            for (const bool singleLevel : {true, false}) {
                ICOJsonValue* saved = nullptr;
                errors.push_back(writer.service->saveToMemory(&saver, &saved, singleLevel));
                // The output is set exactly when the save succeeds, so the delete below gets
                // either a document or null, and both are fine.
                EXPECT_EQ(saved == nullptr, errors.back() != 0);
                delete saved;
            }
            errors.push_back(writer.service->saveToFileJson(&saver, folder / "graph.json"));
            for (const int error : errors) {
                if (depth == 100) {
                    EXPECT_EQ(error, 0) << property;
                } else {
                    EXPECT_EQ(test::takeError(error).message, "Object json does not match json schema.") << property;
                }
            }
        }
    }
}

/// Declares the type "T<n + 1>" as its child, up to `last`.
struct ChainSaver : Saver {
    ChainSaver(App& app, int at, int end)
        : Saver(app, nullptr, "T" + std::to_string(at)), host(app), index(at), last(end) {}
    std::unordered_map<std::string, STSaveHandlerMeta> obtainSubHandlerMetas() override {
        std::unordered_map<std::string, STSaveHandlerMeta> metas;
        // Makes the next saver only when the service asks for it, so building the chain never
        // nests constructors. The new saver is handed over as a raw pointer and is not deleted
        // here. The saver with the index `last` returns no child and ends the chain.
        if (index < last) metas["T" + std::to_string(index + 1)].handler = new ChainSaver(host, index + 1, last);
        return metas;
    }
    App& host;
    int index;
    int last;
};

TEST_F(Handlers, TreesThatAHostBuildsMayBeDeeperThanAnyStack) {
    constexpr int kTypes = 20'000;
    // Only schemas are generated from this chain, so it gets by without a node to save.
    ChainSaver chain(writer, 0, kTypes);
    ICOJsonValue* schema = nullptr;
    ASSERT_EQ(writer.service->generateStandardJsonSchema(&chain, &schema), 0);
    const auto standard = test::own(schema);
    // The types run from T0 to T20000, which makes 20,001 alternatives, one more than kTypes.
    EXPECT_EQ((*(*(*standard)["properties"])["ObjectJsons"])["additionalProperties"]
                  ->obtainJsonValue("anyOf")
                  ->obtainArraySize(),
              kTypes + 1U);
    ASSERT_EQ(writer.service->generateForwardCompatibleSchema(&chain, &schema), 0);
    EXPECT_EQ((*test::own(schema))["ObjectJsons"]->obtainArraySize(), kTypes + 1U);

    constexpr size_t kLevels = 100'000;
    Node node;
    CMJsonForwardCompatible* inner = &node;
    // Hangs each new placeholder under the one before, 100,000 levels down, and names it after its
    // level: "0" sits directly under the node and "99999" at the bottom.
    for (size_t level = 0; level < kLevels; ++level) {
        auto* placeholder = new CMJsonForwardCompatibleUnknown;
        placeholder->setObjectUUID(std::to_string(level));
        inner->getUnknownChildObjects().push_back(placeholder);
        inner = placeholder;
    }
    // Follows the first child in a loop, because a recursive count would itself run out of stack
    // at this depth.
    const auto levelsOf = [](CMJsonForwardCompatible& object) {
        size_t levels = 0;
        for (CMJsonForwardCompatible* at = &object; !at->getUnknownChildObjects().empty(); ++levels) {
            at = dynamic_cast<CMJsonForwardCompatible*>(at->getUnknownChildObjects().front());
        }
        return levels;
    };
    // Copying, assigning and destroying all have to go through the whole chain, and none of them
    // may recurse once for each level.
    auto copy = std::make_unique<Node>(node);
    EXPECT_EQ(levelsOf(*copy), kLevels);
    Node assigned;
    assigned = *copy;
    // Destroyed before the assigned object is looked at, which shows that the assignment made a
    // chain of its own and does not share the one of the copy.
    copy.reset();
    EXPECT_EQ(levelsOf(assigned), kLevels);
    auto* deepest = dynamic_cast<CMJsonForwardCompatible*>(assigned.getUnknownChildObjects().front());
    // Starts at 1 because the line above has already reached level 0; the loop therefore ends at
    // level 99,999.
    for (size_t level = 1; level < kLevels; ++level) {
        deepest = dynamic_cast<CMJsonForwardCompatible*>(deepest->getUnknownChildObjects().front());
    }
    EXPECT_EQ(deepest->getObjectUUID(), std::to_string(kLevels - 1));
}

/// Keeps every handle that a load gives it, and reads those of an object once its children are loaded,
/// while the object's document is still being loaded; and the documents given to `onObjectSaved` at
/// the end of the save.
struct Keeper {
    // Pointers that the service owns. A loader files them under the object they belong to, a saver
    // files all its documents under null.
    std::map<ICMJsonForwardCompatible*, std::vector<ICOJsonValue*>> handles;
    std::vector<std::string> read;
};

struct KeepingLoader : Loader {
    KeepingLoader(App& app, Keeper& keeper) : Loader(app), app_(app), keeper_(keeper) {}

    CMPropertyHandlerCollection* createPropertyHandlerCollection(ICMJsonForwardCompatible* object,
                                                                 const std::string&) override {
        auto* collection = new CMPropertyHandlerCollection;
        // Keeps the pointer without reading it. The value is read only in onChildObjectsLoaded, so
        // the pointer has to stay valid while other documents are being loaded.
        collection->addLoadPropertyHandler("Title", [this, object](ICOJsonValue* json) {
            keeper_.handles[object].push_back(json);
            return true;
        });
        return collection;
    }
    // Children get the same keeper, so the titles of the whole tree end up in one list.
    Loader* createChildLoadHandler(const std::string&) override { return new KeepingLoader(app_, keeper_); }
    void onChildObjectsLoaded(ICMJsonForwardCompatible* object, const ObjectsByType& children) override {
        // Looks up this object only: values of other objects may belong to documents that are
        // already gone.
        for (ICOJsonValue* json : keeper_.handles[object]) keeper_.read.push_back(json->obtainString());
        Loader::onChildObjectsLoaded(object, children);
    }

private:
    App& app_;
    Keeper& keeper_;
};

struct KeepingSaver : Saver {
    KeepingSaver(App& app, Node* node, std::string type, Keeper& keeper)
        : Saver(app, node, std::move(type)), keeper_(keeper) {}

    Saver* createChildSaveHandler(ChildObject child) override {
        // Passes the keeper on, so that the documents of all objects are collected in one place.
        return new KeepingSaver(app(), static_cast<Node*>(child.first), child.second, keeper_);
    }
    void onObjectSaved(ICOJsonValue* document) override { keeper_.handles[nullptr].push_back(document); }
    void onSaveFinished(const std::vector<ICMJsonForwardCompatible*>& saved) override {
        // Item 0 of a document describes the object and item 1 holds the properties of version
        // 1.0, with the title among them.
        for (ICOJsonValue* document : keeper_.handles[nullptr])
            keeper_.read.push_back(document->obtainArrayItem(1)->obtainString("Title", ""));
        Saver::onSaveFinished(saved);
    }

private:
    Keeper& keeper_;
};

TEST_F(Handlers, AHandleThatAHostKeepsReadsItsValueWhileItsDocumentLasts) {
    Node* root = writer.add(nullptr, {{"Title", "root"}});
    writer.add(root, {{"Title", "a"}});
    writer.add(writer.add(root, {{"Title", "b"}}), {{"Title", "c"}});
    // The tree has "a" and "b" under the root and "c" under "b". Most checks ignore the order,
    // since this test does not fix when an object's turn comes.
    const std::vector<std::string> titles{"a", "b", "c", "root"};

    Keeper saved;
    KeepingSaver saver(writer, root, "Page", saved);
    ICOJsonValue* out = nullptr;
    ASSERT_EQ(writer.service->saveToMemory(&saver, &out, false), 0);
    const auto graph = test::own(out);
    EXPECT_THAT(saved.read, testing::UnorderedElementsAreArray(titles));

    for (const bool singleLevel : {false, true}) {
        Keeper loaded;
        KeepingLoader loader(reader, loaded);
        // The root's document taken out of the graph and parsed anew, since a load of a single
        // level expects one document and not a graph.
        const COJson single(
            graph->obtainJsonValue("ObjectJsons")->obtainJsonValue(root->getObjectUUID())->obtainJsonString());
        ASSERT_EQ(
            reader.service->loadFromMemory(&loader, singleLevel ? &single : graph.get(), singleLevel, newPlaceholder),
            0);
        if (singleLevel)
            EXPECT_THAT(loaded.read, ElementsAre("root"));
        else
            EXPECT_THAT(loaded.read, testing::UnorderedElementsAreArray(titles));
    }
    writer.root->isModified = true;
    // Marks "a" and "b" but not "c", which is one level further down; the package must still
    // deliver all four titles.
    for (Node* child : root->children) child->isModified = true;
    Keeper fromFile;
    KeepingSaver fileSaver(writer, root, "Page", fromFile);
    ASSERT_EQ(writer.service->saveAsFile(&fileSaver, folder / "book.pkg", folder / "work"), 0);
    Keeper fromPackage;
    KeepingLoader packageLoader(reader, fromPackage);
    // Uses a work folder other than that of the save, so the load finds nothing there that the
    // save left behind.
    ASSERT_EQ(reader.service->loadAsFile(&packageLoader, folder / "book.pkg", folder / "work2", newPlaceholder), 0);
    EXPECT_THAT(fromPackage.read, testing::UnorderedElementsAreArray(titles));
}

}  // namespace
