/*
 * Saves object graphs with one build of a test app, loads, edits and saves them with another, and
 * checks that nothing which the older build cannot read is lost on the way. Graphs come either
 * from an App, which writes them through its service, or from the helpers below, which assemble
 * documents as JSON text and pack them with python. Most tests end by loading the result into a
 * fresh App with its own work directory, so that only what the package holds can make them pass.
 * Other tests kill saves half way, feed in broken or hostile graphs, and compare the exported
 * schemas with an independent validator. The fixture holds a temporary folder, a package path, a
 * work directory and two Apps of the newer build.
 */
#include <limits>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/notebook.h"
#include "support/process.h"

namespace {

using namespace notebook;
using QZ::JsonForwardCompatible::State;
using testing::StartsWith;
namespace fs = std::filesystem;

// The length is given because the text holds a zero byte, at which the constructor without a
// length would stop. The literal is split after \xBF since a hex escape takes every hex digit that
// follows, and "a" is one. Three bytes of the mark and six more make 9.
const std::string kBinary(
    "\xEF\xBB\xBF"
    "a\0b\r\n\xFF",
    9);

// Comparing the text with "" instead of the code with 0 makes a failed assertion print the reason,
// not just a number.
std::string messageOf(int error) {
    return test::takeError(error).message;
}

// Returns the first node with the title and throws where there is none, so a missing node ends the
// test instead of yielding a null reference. The lookup by operator[] gives each node it passes an
// empty "Title" if it had none, which matters to a later comparison of whole value maps.
Node& titled(App& app, const std::string& title) {
    for (const auto& node : app.nodes) {
        if (node->values["Title"] == title) return *node;
    }
    throw std::runtime_error("no node " + title);
}

/// A whole-graph document of pages, given the children of each; "r" is the root.
std::string graphOf(const std::map<std::string, std::string>& children) {
    // The lists of children arrive as ready JSON text, quotes included: {"r", "\"a\""} becomes
    // "ChildObjectUUIDs":["a"], and an empty text gives an empty list. The comma goes before each
    // entry but the first.
    std::string objects;
    for (const auto& [uuid, list] : children) {
        objects += (objects.empty() ? "\"" : ",\"") + uuid +
                   R"(":[{"_META_":true,"_VERSION_":"","ObjectTypeID":"Page","ChildObjectUUIDs":[)" + list +
                   R"(]},{"_VERSION_":"1.0"}])";
    }
    return R"({"RootObjectUUID":"r","ObjectJsons":{)" + objects + "}}";
}

/// The stored document of an object with the given meta members, children and version elements.
std::string documentOf(const std::string& type, const std::vector<std::string>& children,
                       const std::string& elements = R"({"_VERSION_":"1.0"})", const std::string& name = "") {
    // Unlike in graphOf, the children are bare UUIDs and are quoted here: {"0", "0"} becomes
    // "0","0", repeats included. `elements` is pasted in after the meta element, so it may hold
    // several version elements with commas between them, in whatever order a test needs.
    std::string list;
    for (const std::string& child : children) list += (list.empty() ? "\"" : ",\"") + child + '"';
    return R"([{"_META_":true,"_VERSION_":"","ObjectName":")" + name + R"(","ObjectTypeID":")" + type +
           R"(","ObjectTypeDisplayName":"","ChildObjectUUIDs":[)" + list + "]}," + elements + ']';
}

/// Writes a package as a peer would: python's tarfile and gzip, one entry for each document and the
/// meta entry last. `plain` leaves the documents uncompressed.
void writePackage(const std::string& path, const std::map<std::string, std::string>& documents, bool plain = false) {
    // Needs at least one document, as the opening brace is written with the first one, and one of
    // them must be "r", which the script names as the root.
    std::string listing;
    for (const auto& [uuid, document] : documents) {
        listing += (listing.empty() ? "{\"" : ",\"") + uuid + "\":" + document;
    }
    // The script reads the documents from this file beside the package; only the path and the
    // choice of compression go on its command line.
    test::writeFile(path + ".documents", listing + '}');
    const char* script = R"(
import gzip, io, json, sys, tarfile
path, plain = sys.argv[1], sys.argv[2] == "plain"
documents = json.load(open(path + ".documents"))
def add(archive, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    archive.addfile(info, io.BytesIO(data))
with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as archive:
    for uuid, document in documents.items():
        text = json.dumps(document).encode()
        add(archive, "JSON_" + uuid + ".json", text) if plain else add(archive, "JSON_" + uuid + ".json.gz", gzip.compress(text))
    meta = {"ForwardCompatible": True, "Version": "1.0", "RootObjectUUID": "r", "NumberOfFiles": len(documents) + 1}
    add(archive, "JSON_meta.json", json.dumps(meta).encode())
)";
    // A fatal assertion returns from this helper alone, so after a failure the calling test still
    // runs on, with the package missing or half written.
    ASSERT_EQ(test::run({"/usr/bin/python3", "-c", script, path, plain ? "plain" : "gz"}).exitCode, 0);
}

/// Objects "r", "0", "1" and so on, each naming the next twice: 2^levels paths to the last.
std::map<std::string, std::string> doublingChain(int levels, const std::string& type, const std::string& name = "") {
    // The root names "0" twice and each level the next, so three levels give 2 * 2 * 2 = 8 paths
    // to "2" through just four objects. At least one level is needed, or the root names a child
    // that does not exist. Work done once for each path would never end at 40 levels, while work
    // done once for each object is trivial.
    std::map<std::string, std::string> documents{{"r", documentOf("Page", {"0", "0"})}};
    for (int level = 0; level < levels; ++level) {
        const std::string next = std::to_string(level + 1);
        documents[std::to_string(level)] =
            documentOf(type, level + 1 < levels ? std::vector{next, next} : std::vector<std::string>{},
                       "{\"_VERSION_\":\"1.0\"}", name);
    }
    return documents;
}

// `folder` comes first because the members after it build their paths from it; it is also
// destroyed last, after the Apps that use it. The directory "out" holds nothing but the package,
// which lets tests count its entries to find leftovers.
struct SaveLoad : testing::Test {
    test::TempDirectory folder;
    const std::string package = folder / "out/book.pkg";
    const std::string work = folder / "work";
    App writer{2, folder / "writer"};
    App reader{2, folder / "reader"};
};

// Build 1 knows neither "Color", nor the critical "Cipher", nor the type "Chart", so one graph
// covers a property that can be ignored, one that cannot, and a whole object that cannot be read.
TEST_F(SaveLoad, NewerDataSurvivesAnEditByAnOlderVersion) {
    test::writeFile(folder / "writer/plot", kBinary);
    Node* root = writer.add(nullptr, {{"Title", "root"}});
    writer.add(root, {{"Title", "plain"}});
    writer.add(root, {{"Title", "red"}, {"Color", "red"}});
    writer.add(writer.add(root, {{"Title", "locked"}, {"Cipher", "aes"}}), {{"Title", "secret"}});
    writer.add(root, {{"Title", "chart"}, {"File", "plot"}}, "Chart");
    ASSERT_EQ(savePackage(writer, package, work), 0);

    App older{1, folder / "older"};
    ASSERT_EQ(loadPackage(older, package, folder / "work1"), 0);
    EXPECT_EQ(titled(older, "plain").getCompatibleState(), State::Compatible);
    EXPECT_EQ(titled(older, "red").getCompatibleState(), State::PartiallyCompatible);
    EXPECT_EQ(titled(older, "locked").getCompatibleState(), State::FullyIncompatible);
    // "secret" is an ordinary page, yet it is kept as a placeholder because the page above it
    // cannot be read.
    EXPECT_EQ(titled(older, "locked").getUnknownChildObjects().size(), 1U);
    // The placeholders are looked up through a copy of the node, which shows that copying a node
    // carries them along. The cast to a reference throws if the child is of another class, so a
    // wrong kind fails here.
    Node copy = *older.root;
    const auto& chart = dynamic_cast<CMJsonForwardCompatibleUnknown&>(*copy.getUnknownChildObjects().at(0));
    EXPECT_EQ(chart.getCompatibleState(), State::Unknown);
    EXPECT_EQ(chart.getObjectTypeDisplayName(), "A Chart");
    // Both flags are set before the title changes, as the lookup goes by the old title. Marking
    // the root makes the older build write anew the very document that names the chart and the
    // locked page.
    titled(older, "plain").isModified = older.root->isModified = true;
    titled(older, "plain").values["Title"] = "edited";
    ASSERT_EQ(savePackage(older, package, folder / "work1"), 0);

    // The package still reports 2.0 although build 1 wrote it last, since it still holds data of
    // that version.
    EXPECT_EQ(reader.service->obtainFileMetaInfo(package, folder / "peek").version, "2.0");
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    // Root, plain, red, locked, secret and chart: six objects, of which the older build could load
    // only four as nodes.
    EXPECT_EQ(reader.nodes.size(), 6U);
    EXPECT_NO_THROW(titled(reader, "edited"));
    EXPECT_EQ(titled(reader, "red").values["Color"], "red");
    EXPECT_EQ(titled(reader, "locked").values["Cipher"], "aes");
    EXPECT_EQ(titled(reader, "locked").children.at(0), &titled(reader, "secret"));
    EXPECT_EQ(test::readFile(folder / "reader/plot"), kBinary);
    // The package alone is in its directory: no temporary file of either save stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out"), {}), 1);
}

// Between the deletion and its undoing a save runs while no object in the graph names the
// resource, so a save that cleaned up by the graph alone would lose the file for good.
TEST_F(SaveLoad, APlaceholderTakenOutAndPutBackKeepsItsResource) {
    test::writeFile(folder / "writer/plot", kBinary);
    writer.add(writer.add(nullptr, {{"Title", "root"}}), {{"Title", "chart"}, {"File", "plot"}}, "Chart");
    ASSERT_EQ(savePackage(writer, package, work), 0);

    App older{1};
    ASSERT_EQ(loadPackage(older, package, folder / "work1"), 0);
    auto& placeholders = older.root->getUnknownChildObjects();
    ASSERT_EQ(placeholders.size(), 1U);
    // Deleted, saved without it, and the deletion taken back.
    std::unique_ptr<ICMJsonForwardCompatible> chart(placeholders.back());
    // The list holds plain pointers, so pop_back frees nothing. `chart` owns the placeholder while
    // it is out, and release() gives it up when the pointer goes back into the list; with two
    // owners it would be deleted twice.
    placeholders.pop_back();
    older.root->isModified = true;
    ASSERT_EQ(savePackage(older, package, folder / "work1"), 0);
    placeholders.push_back(chart.release());
    older.root->isModified = true;
    ASSERT_EQ(messageOf(savePackage(older, package, folder / "work1")), "");
    // This save starts from the work directory that the one before left, so it fails if that one
    // dropped a file that the placeholder needs.
    ASSERT_EQ(messageOf(savePackage(older, package, folder / "work1")), "");

    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    ASSERT_EQ(reader.root->children.size(), 1U);
    EXPECT_EQ(reader.root->children[0]->values["Title"], "chart");
    EXPECT_EQ(test::readFile(folder / "reader/plot"), kBinary);
}

/// Random trees with shared children, charts that the older build lacks and locked pages whose
/// children it cannot read: a newer save, an older load, an edit, an added child and a placeholder
/// taken out and put back, older saves, and a newer load that must find everything.
TEST_F(SaveLoad, RandomGraphsSurviveAnOlderBuildsEdits) {
    // The engine's sequence is fixed by the standard and the values are reduced with % instead of
    // a distribution, whose results differ between libraries. The same seed thus gives the same
    // graphs everywhere; just the point at which a killed save stops depends on the machine.
    std::mt19937 random(38);
    for (int round = 0; round < 30; ++round) {
        const test::TempDirectory scratch;
        App newer{2, scratch / "newer"};
        // Between 4 and 15 nodes.
        const int count = 4 + static_cast<int>(random() % 12);
        for (int index = 0; index < count; ++index) {
            std::map<std::string, std::string> values{{"Title", "n" + std::to_string(index)}};
            // The root is never a chart, so the older build always has a root that it can load as
            // a node, even if that page is locked.
            const bool isChart = index > 0 && random() % 4 == 0;
            if (isChart) {
                values["File"] = "f" + std::to_string(index);
                test::writeFile(scratch / ("newer/f" + std::to_string(index)), std::to_string(random()));
            }
            if (!isChart && random() % 5 == 0) values["Cipher"] = "c";
            // A parent is drawn from the nodes already there, so each link leads from a lower
            // index to a higher one and the graph cannot contain a cycle.
            Node* parent = index == 0 ? nullptr : newer.nodes[random() % index].get();
            Node* node = newer.add(parent, values, isChart ? "Chart" : "Page");
            // Gives some nodes a second parent. At index 1 the only earlier node is the parent
            // itself, hence the bound. The draw stays below the new node's own index, which keeps
            // the graph free of cycles: node 3 can only go under 0, 1 or 2.
            if (index > 1 && random() % 3 == 0) {
                Node* other = newer.nodes[random() % index].get();
                if (other != parent) other->children.push_back(node);
            }
        }
        ASSERT_EQ(savePackage(newer, package, scratch / "w1"), 0);

        App older{1, scratch / "older"};
        ASSERT_EQ(messageOf(loadPackage(older, package, scratch / "w2")), "") << round;
        std::vector<Node*> editable;
        Node* holder = nullptr;
        for (const auto& node : older.nodes) {
            if (node->getCompatibleState() == State::Compatible) editable.push_back(node.get());
            // The last node with placeholders wins, and there may be none, in which case the part
            // of the round that takes one out is skipped. It may be a readable page above a chart
            // or a locked page above anything.
            if (!node->getUnknownChildObjects().empty()) holder = node.get();
        }
        const bool isLocked = holder && holder->getCompatibleState() == State::FullyIncompatible;
        Node* edited = editable.empty() ? nullptr : editable[random() % editable.size()];
        // The edit and the added child are what the counts at the end of the round allow for: one
        // node more in total, and one child more under this node.
        if (edited) {
            edited->values["Title"] += " edited";
            edited->isModified = true;
            older.add(edited, {{"Title", "added"}});
        }
        // Saves killed at a random moment leave a package that loads, and a work directory that the
        // next save completes or takes back.
        const pid_t killed = fork();
        // The child process saves from its own copy of the memory, so its progress shows in the
        // files alone. In the parent `older` still counts as edited and unsaved, and its next save
        // has the whole edit to write over whatever the killed one left.
        ASSERT_GE(killed, 0);
        if (killed == 0) {
            // The loop below ends only when a save fails, so the child asks to be killed if the
            // test process dies first; otherwise it would go on writing.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            while (savePackage(older, package, scratch / "w2") == 0) {
            }
            // Leaves without running destructors or the rest of the test, which belong to the
            // parent.
            _exit(1);
        }
        // Anything up to 20 milliseconds, so the kill may land before, within or between saves.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(killed, SIGKILL);
        // Waits until the child is really gone; before that it might still be writing to the files
        // that are read next.
        waitpid(killed, nullptr, 0);
        {
            // The probe unpacks into a directory of its own, so that "w2" stays just as the killed
            // save left it for the saves that follow.
            App probe{2, scratch / "probe"};
            ASSERT_EQ(messageOf(loadPackage(probe, package, scratch / "w-probe")), "") << round;
        }
        // Saving to the directory first and to the package after it takes the leftovers through
        // both ways of saving.
        Saver saver(older);
        ASSERT_EQ(messageOf(older.service->saveToDirectory(&saver, scratch / "w2")), "") << round;
        ASSERT_EQ(messageOf(savePackage(older, package, scratch / "w2")), "") << round;
        if (holder) {
            auto& placeholders = holder->getUnknownChildObjects();
            std::unique_ptr<ICMJsonForwardCompatible> taken(placeholders.back());
            // As in the test above, only the pointer leaves the list, and `taken` owns the
            // placeholder until it goes back.
            placeholders.pop_back();
            holder->isModified = true;
            // Written anew, a locked page would lose what locks it.
            ASSERT_EQ(messageOf(savePackage(older, package, scratch / "w2")),
                      isLocked ? "Failed to save, object is not compatible: " + holder->getObjectUUID() : "")
                << round;
            // With the placeholder back in place a locked page is again what was stored, so the
            // same flag that led to a refusal now leads to a save that passes. It also shows that
            // a refused save leaves a work directory that still works.
            placeholders.push_back(taken.release());
            holder->isModified = true;
            ASSERT_EQ(messageOf(savePackage(older, package, scratch / "w2")), "") << round;
        }

        App last{2, scratch / "last"};
        ASSERT_EQ(messageOf(loadPackage(last, package, scratch / "w3")), "") << round;
        std::map<std::string, const Node*> loaded;
        // Nodes are matched by UUID, as titles change with the edit and the order of loading need
        // not be that of creation.
        for (const auto& node : last.nodes) loaded[node->getObjectUUID()] = node.get();
        ASSERT_EQ(loaded.size(), newer.nodes.size() + (edited ? 1 : 0)) << round;
        for (const auto& node : newer.nodes) {
            const Node& found = *loaded.at(node->getObjectUUID());
            const bool isEdited = edited && edited->getObjectUUID() == node->getObjectUUID();
            auto values = node->values;
            if (isEdited) values["Title"] += " edited";
            EXPECT_EQ(found.values, values) << round;
            EXPECT_EQ(found.type, node->type) << round;
            // Sets drop the order and give std::includes the sorted ranges that it requires.
            // Inclusion and size together say that each former child is there and nothing else but
            // the one added under the edited node.
            std::set<std::string> children, expected;
            for (const Node* child : found.children) children.insert(child->getObjectUUID());
            for (const Node* child : node->children) expected.insert(child->getObjectUUID());
            EXPECT_TRUE(std::includes(children.begin(), children.end(), expected.begin(), expected.end())) << round;
            EXPECT_EQ(children.size(), expected.size() + (isEdited ? 1U : 0U)) << round;
            if (node->values.contains("File")) {
                EXPECT_EQ(test::readFile(scratch / ("last/" + node->values["File"])),
                          test::readFile(scratch / ("newer/" + node->values["File"])))
                    << round;
            }
        }
    }
}

// Standard tools must be able to unpack a package. The expected output also fixes the order of the
// entries: the document first, the meta entry last.
TEST_F(SaveLoad, TarAndGzipOpenAPackage) {
    writer.add(nullptr, {{"Title", "root"}});
    ASSERT_EQ(savePackage(writer, package, work), 0);
    const std::string entry = "JSON_" + writer.root->getObjectUUID() + ".json.gz";
    EXPECT_EQ(test::run({"tar", "xvf", package, "-C", folder.path()}).output, entry + "\nJSON_meta.json\n");
    EXPECT_THAT(test::run({"gzip", "-dc", folder / entry}).output, testing::HasSubstr(R"("Title": "root")"));
}

TEST_F(SaveLoad, AnEditSavedToTheDirectoryReachesTheNextPackage) {
    Node* root = writer.add(nullptr, {{"Title", "old"}});
    ASSERT_EQ(savePackage(writer, package, work), 0);
    root->values["Title"] = "new";
    root->isModified = true;
    Saver saver(writer);
    // Puts the new document into the work directory while the compressed copy there still dates
    // from the first package save. The package save that follows must notice this, or the reader
    // would find "old".
    ASSERT_EQ(writer.service->saveToDirectory(&saver, work), 0);
    ASSERT_EQ(savePackage(writer, package, work), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->values["Title"], "new");
}

// Copies are missing for three reasons in turn: the directory was saved before any package, the
// folder of copies was deleted after a load, and the package held its documents uncompressed.
TEST_F(SaveLoad, APackageRemakesEachMissingCompressedCopyFromItsDocument) {
    writer.add(writer.add(nullptr, {{"Title", "root"}}), {{"Title", "child"}});
    Saver saver(writer);
    ASSERT_EQ(writer.service->saveToDirectory(&saver, work), 0);
    ASSERT_EQ(savePackage(writer, package, work), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.nodes.size(), 2U);

    App fromDirectory;
    Loader loader(fromDirectory);
    ASSERT_EQ(fromDirectory.service->loadFromDirectory(&loader, work, newPlaceholder), 0);
    // `fromDirectory` has loaded everything by now and nothing is marked as modified, so the save
    // has only the stored documents to make the copies from.
    fs::remove_all(work + "/.JsonZip");
    ASSERT_EQ(savePackage(fromDirectory, folder / "again.pkg", work), 0);

    writePackage(
        folder / "plain.pkg",
        {{"r", documentOf("Page", {"c"}, R"({"_VERSION_":"1.0","Title":"p"})")}, {"c", documentOf("Chart", {})}}, true);
    // Build 1 writes the package over the one that it loaded, with the chart as a placeholder, and
    // a further App must still find the chart's type and the title.
    App older{1};
    ASSERT_EQ(loadPackage(older, folder / "plain.pkg", folder / "work3"), 0);
    ASSERT_EQ(savePackage(older, folder / "plain.pkg", folder / "work3"), 0);
    App last;
    ASSERT_EQ(loadPackage(last, folder / "plain.pkg", folder / "work4"), 0);
    EXPECT_EQ(last.root->values["Title"], "p");
    EXPECT_EQ(last.root->children.at(0)->type, "Chart");
}

TEST_F(SaveLoad, WhatReachesAPropertyFunctionHasPassedValidation) {
    // The newest element first, and a version between that the template does not define.
    App newest{3};
    // The faulty 3.0 element stands before the valid 1.0 one. A check that relied on ascending
    // order could miss it, and "not a number" would then reach a function that expects a number.
    writePackage(package,
                 {{"r", documentOf("Page", {},
                                   R"({"_VERSION_":"3.0","Size":"not a number"},{"_VERSION_":"1.0","Title":"t"})")}});
    EXPECT_EQ(messageOf(loadPackage(newest, package, work)), "Object json does not match json schema.");

    // The 1.5 element holds an object as its title. It must neither be handed to the title's
    // function nor override the 1.0 value, so "t" is what arrives. The critical "Cipher" is
    // declared but has no value, which leaves the object partly compatible instead of unreadable.
    writePackage(
        package,
        {{"r", documentOf("Page", {},
                          R"({"_VERSION_":"2.0","_CRITICAL_":["Cipher"]},{"_VERSION_":"1.5","Title":{"not":"text"}},)"
                          R"({"_VERSION_":"1.0","Title":"t"})")}});
    ASSERT_EQ(loadPackage(reader, package, work), 0);
    EXPECT_EQ(reader.root->values["Title"], "t");
    EXPECT_EQ(reader.root->getCompatibleState(), State::PartiallyCompatible);
}

TEST_F(SaveLoad, ANewerResourceThatThisBuildIgnoresMakesItsObjectPartlyCompatible) {
    // Only a resource that is really named counts as lost data. An unknown version element by
    // itself, or one with an empty map of resources, leaves the object fully compatible.
    const std::pair<std::string, State> cases[] = {
        {R"({"_VERSION_":"3.0","_RESOURCES_":{"data":"u"}})", State::PartiallyCompatible},
        {R"({"_VERSION_":"3.0","_RESOURCES_":{}})", State::Compatible},
        {R"({"_VERSION_":"3.0"})", State::Compatible},
    };
    // One App and one work directory serve all the cases, so a state or document left from the
    // case before would show up in the next.
    App older{1};
    for (const auto& [newer, state] : cases) {
        writePackage(package, {{"r", documentOf("Page", {}, R"({"_VERSION_":"1.0","Title":"t"},)" + newer)}});
        ASSERT_EQ(loadPackage(older, package, work), 0);
        EXPECT_EQ(older.root->getCompatibleState(), state) << newer;
    }
}

TEST_F(SaveLoad, AnEditedObjectThatIsAlsoAPlaceholderKeepsItsEdits) {
    // "d" is reached first as a placeholder: under a chart, which the older build lacks, or under an
    // object that it cannot read; then as a page of its own.
    const std::map<std::string, std::string> routes[] = {
        {{"a", documentOf("Page", {"x"})}, {"x", documentOf("Chart", {"d"})}},
        {{"a", documentOf("Page", {"d"},
                          R"({"_VERSION_":"1.0"},{"_VERSION_":"2.0","Cipher":"c","_CRITICAL_":["Cipher"]})")}},
    };
    // Taken by copy, because the loop adds the three documents that both routes share.
    for (std::map<std::string, std::string> documents : routes) {
        documents["r"] = documentOf("Page", {"a", "f"});
        documents["f"] = documentOf("Page", {"d"});
        documents["d"] = documentOf("Page", {}, R"({"_VERSION_":"1.0","Title":"old"})");
        writePackage(package, documents);
        App older{1};
        const test::TempDirectory olderWork, newerWork;
        ASSERT_EQ(loadPackage(older, package, olderWork.path()), 0);
        // From here "d" exists twice in memory, as this page and as the placeholder with the
        // stored content. Every save must prefer the page, whichever of the two it meets first.
        Node& edited = titled(older, "old");
        edited.values["Title"] = "edited";
        older.add(&edited, {{"Title", "new"}});
        ASSERT_EQ(savePackage(older, package, olderWork.path()), 0);
        // The placeholder still holds the former children, and each later save too writes the object.
        Saver saver(older);
        ASSERT_EQ(messageOf(older.service->saveToDirectory(&saver, olderWork.path())), "");
        ASSERT_EQ(messageOf(savePackage(older, package, olderWork.path())), "");

        App newer;
        ASSERT_EQ(loadPackage(newer, package, newerWork.path()), 0);
        Node& loaded = titled(newer, "edited");
        // One child: the added page arrived, and the placeholder's old version without it did not
        // win.
        ASSERT_EQ(loaded.children.size(), 1U);
        EXPECT_EQ(loaded.children[0]->values["Title"], "new");
    }
}

/// The package and the files of the work directory are what the JSON and archive services write of
/// the same content, after a first save, after an edit, and with a copy that the save remade.
TEST_F(SaveLoad, APackageHoldsWhatTheJsonAndArchiveServicesWrite) {
    test::writeFile(folder / "writer/plot", kBinary);
    // A quote, a letter outside ASCII, a line break and a tab: characters where two JSON writers
    // could easily differ in how they escape.
    Node* root = writer.add(nullptr, {{"Title", "t\"\u00e9\n\t"}, {"Color", "red"}});
    for (int index = 0; index < 4; ++index) writer.add(root, {{"Title", std::to_string(index)}});
    Node* chart = writer.add(root, {{"File", "plot"}});
    const auto json = test::own(test::app()->obtainCSJsonServiceFactory()->create());
    const auto archive = test::own(test::app()->obtainCSArchiveServiceFactory()->create());
    // Each copy starts with the header that the data converter gives a member: no name, time or system.
    const auto converted =
        test::own(test::app()->obtainCSDataConverterFactory()->obtainCSDataConverter()->gzipBuffer(COBuffer("[]", 2)));
    // Ten bytes are the fixed part of a gzip header, which holds the flags, the time and the
    // system.
    const std::string header(converted->view().substr(0, 10));
    const auto expectSameFiles = [&](const std::string& round) {
        // Each document as the JSON service prints what it holds, and each copy its compressed bytes.
        for (const auto& entry : fs::directory_iterator(work + "/.JsonForwardCompatible")) {
            // Each file is parsed and printed again; equal text means that the save used the same
            // layout and escapes as the JSON service.
            COJson* parsed = nullptr;
            ASSERT_EQ(json->loadJsonFile(entry.path(), &parsed), 0) << round;
            const auto document = test::own(parsed);
            ASSERT_EQ(json->saveJsonFilePretty(document.get(), folder / "printed", true), 0);
            const std::string text = test::readFile(entry.path());
            EXPECT_EQ(text, test::readFile(folder / "printed")) << round << entry.path();
            // The meta document goes into the package uncompressed, so it has no copy to compare.
            if (entry.path().filename() == "meta.json") continue;
            const std::string copy = work + "/.JsonZip/" + entry.path().filename().string() + ".gz";
            EXPECT_EQ(test::run({"gzip", "-dc", copy}).output, text) << round << copy;
            EXPECT_EQ(test::readFile(copy).substr(0, header.size()), header) << round << copy;
        }
        // The package, entry for entry, as the archive service adds the files that it names.
        const auto stream = test::own(test::app()->obtainCSFileStreamFactory()->create());
        ASSERT_EQ(stream->openFile(package, QZ::FileStream::OpenType::Read, true, false), 0);
        std::vector<std::string> names;
        ASSERT_EQ(archive->listFiles(stream.get(), names), 0);
        ASSERT_EQ(stream->closeFile(), 0);
        // One entry for each node, one for the resource and one for the meta document: 6 + 2 = 8.
        ASSERT_EQ(names.size(), writer.nodes.size() + 2) << round;
        const auto expected = test::own(test::app()->obtainCSFileStreamFactory()->create());
        ASSERT_EQ(expected->openFile(folder / "expected.pkg", QZ::FileStream::OpenType::Write, true), 0);
        for (const std::string& name : names) {
            // Cuts off the prefix up to the first underscore: "JSON_x.json.gz" gives "x.json.gz".
            // The meta entry has to be tested first below, as its name starts with "JSON_" too but
            // its file lies in another folder.
            const std::string file = name.substr(name.find('_') + 1);
            const std::string path = name == "JSON_meta.json"    ? work + "/.JsonForwardCompatible/meta.json"
                                     : name.starts_with("JSON_") ? work + "/.JsonZip/" + file
                                                                 : work + "/.ResourceZip/" + file;
            ASSERT_EQ(archive->addFile(expected.get(), path, name, {}), 0) << name;
        }
        ASSERT_EQ(expected->closeFile(), 0);
        // Comparing whole files covers the archive headers, the padding and the order of the
        // entries as well as the data.
        EXPECT_EQ(test::readFile(package), test::readFile(folder / "expected.pkg")) << round;
    };

    ASSERT_EQ(savePackage(writer, package, work), 0);
    expectSameFiles("first save");
    // Two of the six documents change, so this package mixes copies made now with copies kept from
    // the first save.
    for (Node* node : {root, chart}) {
        node->values["Title"] = "edited";
        node->isModified = true;
    }
    ASSERT_EQ(savePackage(writer, package, work), 0);
    expectSameFiles("after an edit");
    root->values["Title"] = "saved to the directory";
    root->isModified = true;
    Saver saver(writer);
    ASSERT_EQ(writer.service->saveToDirectory(&saver, work), 0);
    ASSERT_EQ(savePackage(writer, package, work), 0);
    expectSameFiles("with a copy remade");
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->values["Title"], "saved to the directory");
    EXPECT_EQ(test::readFile(folder / "reader/plot"), kBinary);
}

TEST_F(SaveLoad, APackageSaveLeavesOnlyTheCompressedCopiesThatItHolds) {
    test::writeFile(folder / "writer/plot", kBinary);
    Node* root = writer.add(nullptr, {{"Title", "root"}});
    Node* chart = writer.add(root, {{"File", "plot"}});
    const auto count = [&](const std::string& directory) {
        return std::distance(fs::directory_iterator(work + '/' + directory), {});
    };
    for (int round = 0; round < 5; ++round) {
        chart->values["Title"] = std::to_string(round);
        chart->isModified = true;
        ASSERT_EQ(savePackage(writer, package, work), 0);
    }
    // Five saves of the same object leave one compressed resource, not five: the copies of former
    // rounds are gone.
    EXPECT_EQ(count(".ResourceZip"), 1);
    EXPECT_EQ(count(".JsonZip"), 2);

    // Its stored document still names the resource, which stays for as long as that can be put back.
    root->children.clear();
    root->isModified = true;
    ASSERT_EQ(savePackage(writer, package, work), 0);
    EXPECT_EQ(count(".ResourceZip"), 1);
    // The chart is not marked as modified, so its stored document is used as it is, and the
    // resource named there must still exist.
    root->children.push_back(chart);
    root->isModified = true;
    ASSERT_EQ(savePackage(writer, package, work), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.nodes.size(), 2U);
    EXPECT_EQ(test::readFile(folder / "reader/plot"), kBinary);
}

TEST_F(SaveLoad, PlaceholdersOfOneUuidShareTheirSubtree) {
    // Each level names the next twice: 2^40 paths to the last, and on each a placeholder, unless the
    // placeholders of one UUID share what the first holds.
    App older{1};
    // Only 41 objects, but a load that followed each path would make 2^40 placeholders and never
    // return. The long names make each needless copy costlier still.
    writePackage(package, doublingChain(40, "Chart", std::string(1000, 'n')));
    ASSERT_EQ(messageOf(loadPackage(older, package, work)), "");

    // Slides of a type that the older build lacks share one theme of many parts.
    std::map<std::string, std::string> documents;
    std::vector<std::string> slides;
    std::vector<std::string> parts;
    // With a hundred slides above a theme of a hundred parts, separate subtrees would need 10,000
    // placeholders for the parts alone.
    for (int index = 0; index < 100; ++index) {
        slides.push_back("s" + std::to_string(index));
        parts.push_back("p" + std::to_string(index));
        documents[slides.back()] = documentOf("Chart", {"theme"});
        documents[parts.back()] = documentOf("Chart", {});
    }
    documents["r"] = documentOf("Page", slides);
    documents["theme"] = documentOf("Chart", parts);
    writePackage(package, documents);
    ASSERT_EQ(messageOf(loadPackage(older, package, work)), "");
    auto& placeholders = older.root->getUnknownChildObjects();
    ASSERT_EQ(placeholders.size(), 100U);

    // Whichever slide goes, the others keep the theme.
    delete placeholders.front();
    placeholders.erase(placeholders.begin());
    older.root->isModified = true;
    ASSERT_EQ(messageOf(savePackage(older, package, work)), "");
    ASSERT_EQ(messageOf(savePackage(older, package, work)), "");
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    // Root, theme, 99 slides and 100 parts make 201.
    EXPECT_EQ(reader.nodes.size(), 201U);
    const Node& theme = *reader.root->children.at(0)->children.at(0);
    EXPECT_EQ(theme.children.size(), 100U);
    // Addresses are compared, not contents: the first and the last of the 99 slides left must lead
    // to the same node.
    EXPECT_EQ(reader.root->children.at(98)->children.at(0), &theme);
}

TEST_F(SaveLoad, AWholeGraphLoadWritesEachResourceInProportionToTheGraph) {
    // Forty pages name one resource of 1 MiB: a save gives each its own, so only a forged graph does.
    const std::string data = test::app()->obtainCSDataConverterFactory()->obtainCSDataConverter()->encodeToBase64(
        std::string(size_t{1} << 20, 'x'));
    for (const int pages : {1, 40}) {
        std::string objects;
        std::vector<std::string> children;
        for (int page = 0; page < pages; ++page) {
            const std::string uuid = "p" + std::to_string(page);
            children.push_back(uuid);
            // Each page names the same resource "u" but a file of its own, so nothing is
            // overwritten and each copy counts. The text starts with a comma because the root's
            // document always stands before it.
            objects +=
                ",\"" + uuid + "\":" +
                documentOf("Page", {}, R"({"_VERSION_":"1.0","File":")" + uuid + R"(","_RESOURCES_":{"data":"u"}})");
        }
        const std::string graph = R"({"RootObjectUUID":"r","ObjectJsons":{"r":)" + documentOf("Page", children) +
                                  objects + R"(},"ResourcesData":{"u":")" + data + "\"}}";
        App app{2, folder / ("reader" + std::to_string(pages))};
        const std::string message = messageOf(loadGraph(app, COJson(graph)));
        EXPECT_EQ(message, pages == 1 ? "" : "Failed to load resource data in version 1.0");
        size_t written = 0;
        for (const auto& file : fs::recursive_directory_iterator(app.resourceFolder)) written += file.file_size();
        // The bound holds for the refused load too: what was written before the refusal must stay
        // within the size of the graph plus the fixed allowance.
        EXPECT_LE(written, graph.size() + QZ::JsonForwardCompatible::kLoadWriteAllowance);
    }
}

TEST_F(SaveLoad, ASharedObjectIsLoadedAndSavedOnce) {
    writePackage(package, doublingChain(40, "Page"));
    ASSERT_EQ(loadPackage(reader, package, work), 0);
    ASSERT_EQ(reader.nodes.size(), 41U);
    // Marking all the nodes forces a real save of each document, so a save that went along the
    // paths instead of the objects would not finish.
    for (const auto& node : reader.nodes) node->isModified = true;
    ASSERT_EQ(savePackage(reader, package, work), 0);
    App again;
    ASSERT_EQ(loadPackage(again, package, folder / "work2"), 0);
    EXPECT_EQ(again.nodes.size(), 41U);
    // Both entries of the root's list survive and point to one node; the repeat is neither dropped
    // nor turned into a second object.
    EXPECT_EQ(again.root->children.at(0), again.root->children.at(1));
}

TEST_F(SaveLoad, AKilledSaveLeavesTheFormerOrTheNewPackageAtItsPath) {
    writer.add(nullptr, {});
    for (int count = 0; count < 30; ++count) writer.add(writer.root, {});
    ASSERT_EQ(savePackage(writer, package, work), 0);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            while (savePackage(writer, package, work) == 0) {
            }
            _exit(1);
        }
        // Steps from 0 to 24 * 1700 = 40,800 microseconds, so the kills are spread over the first
        // 41 milliseconds of saving.
        std::this_thread::sleep_for(std::chrono::microseconds(1700 * round));  // Picks the moment.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        App app;
        const test::TempDirectory fresh;
        // A new App and an empty work directory ensure that the load relies on the package alone
        // and not on files that the killed save left.
        ASSERT_EQ(messageOf(loadPackage(app, package, fresh.path())), "") << round;
        EXPECT_EQ(app.nodes.size(), 31U);
    }
    // What a killed save left beside the package goes with the next one.
    ASSERT_EQ(savePackage(writer, package, work), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out"), {}), 1);
}

TEST_F(SaveLoad, AWholeGraphFileKeepsResourcesAndSharedChildren) {
    test::writeFile(folder / "writer/binary", kBinary);
    test::writeFile(folder / "writer/empty", "");
    // The title is full of characters that have a meaning in JSON, which would mislead a reader
    // that searched the text of the file instead of parsing it. The empty resource checks that no
    // data is not taken for no resource.
    Node* root = writer.add(nullptr, {{"Title", R"(a\"},[:)"}, {"File", "binary"}});
    Node* shared = writer.add(root, {{"File", "empty"}});
    // The third node gets `shared` as its child too, so that object has two parents but must
    // arrive once, giving three nodes.
    writer.add(root, {})->children.push_back(shared);
    Saver saver(writer);
    Loader loader(reader);
    ASSERT_EQ(writer.service->saveToFileJson(&saver, folder / "graph.json"), 0);
    ASSERT_EQ(reader.service->loadFromFileJson(&loader, folder / "graph.json", newPlaceholder), 0);
    EXPECT_EQ(reader.nodes.size(), 3U);
    EXPECT_EQ(reader.root->values, root->values);
    EXPECT_EQ(test::readFile(folder / "reader/binary"), kBinary);
    EXPECT_EQ(test::readFile(folder / "reader/empty"), "");
    EXPECT_EQ(reader.service->obtainJsonFileMetaInfo(folder / "graph.json").rootObjectUUID, root->getObjectUUID());
}

/// Leaves in each document that it saved a number that no text can hold.
struct NotANumberSaver : Saver {
    using Saver::Saver;
    // JSON has no notation for NaN, so the document is fine in memory but has no valid text. The
    // number is added after the object has been saved, which means that only a check of the
    // finished graph can find it.
    void onObjectSaved(ICOJsonValue* document) override {
        document->obtainArrayItem(1)->writeDouble("Odd", std::numeric_limits<double>::quiet_NaN());
    }
};

TEST_F(SaveLoad, AWholeGraphInMemoryIsAValidDocumentOfWhatTextCanHold) {
    Node* root = writer.add(nullptr, {{"Title", "t\"\u00e9\n"}, {"Color", "c"}});
    writer.add(writer.add(root, {{"Title", "a"}}), {{"Title", "b"}});
    const auto graph = saveGraph(writer);
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->getIsValidJson());
    // What the graph holds is what its text holds: read back from text, it loads the same objects.
    COJson reparsed(graph->obtainJsonString());
    ASSERT_TRUE(reparsed.getIsValidJson());
    // Equal text after a round trip shows that nothing in the graph was lost or changed by writing
    // it out.
    EXPECT_EQ(reparsed.obtainJsonString(), graph->obtainJsonString());
    ASSERT_EQ(loadGraph(reader, reparsed), 0);
    ASSERT_EQ(reader.nodes.size(), 3U);
    EXPECT_EQ(reader.root->values, root->values);
    EXPECT_EQ(titled(reader, "a").children.front()->values, titled(writer, "a").children.front()->values);

    NotANumberSaver saver(writer);
    ICOJsonValue* refused = nullptr;
    EXPECT_EQ(messageOf(writer.service->saveToMemory(&saver, &refused, false)),
              "An object holds a value that JSON cannot store");
    // A failed save must leave the output pointer null, so that the caller has nothing to free or
    // to use by mistake.
    EXPECT_EQ(refused, nullptr);
}

TEST_F(SaveLoad, ASingleLevelHoldsOneObjectAndRefusesAnIncompatibleOne) {
    writer.add(writer.add(nullptr, {{"Title", "t"}, {"Color", "c"}}), {});
    // The flag is given on both sides: the graph holds the root alone, although its document still
    // names a child, and the load must not fail over the child that is not there.
    ASSERT_EQ(loadGraph(reader, *saveGraph(writer, true), true), 0);
    EXPECT_EQ(reader.root->values, writer.root->values);
    EXPECT_TRUE(reader.root->children.empty());
    writer.root->setCompatibleState(State::FullyIncompatible);
    EXPECT_EQ(saveGraph(writer, true), nullptr);
}

TEST_F(SaveLoad, BrokenGraphsAreErrors) {
    std::map<std::string, std::string> chain{{"r", "\"0\""}};
    // The last link names "300", which has no document. The expected message shows that the limit
    // on depth stops the load before it gets that far.
    for (int level = 0; level < 300; ++level) chain[std::to_string(level)] = '"' + std::to_string(level + 1) + '"';
    EXPECT_EQ(messageOf(loadGraph(reader, COJson(graphOf(chain)))), "Objects are nested too deeply");
    EXPECT_EQ(messageOf(loadGraph(reader, COJson(graphOf({{"r", R"("a")"}, {"a", R"("r")"}})))),
              "Object contains itself: r");
    // "s" is named by both the root and "a", which is allowed and must not be taken for a cycle;
    // the error has to come from "gone" alone.
    const COJson sharedThenMissing(graphOf({{"r", R"("s","a","gone")"}, {"a", R"("s")"}, {"s", ""}}));
    EXPECT_EQ(messageOf(loadGraph(reader, sharedThenMissing)), "Failed to obtain object json to load");

    Node* root = writer.add(nullptr, {});
    root->children.push_back(root);
    EXPECT_THAT(messageOf(savePackage(writer, package, work)), StartsWith("Object contains itself"));
    EXPECT_EQ(messageOf(writer.service->saveToDirectory(nullptr, work)), "Missing handler");
}

TEST_F(SaveLoad, TwoObjectsUnderOneUuidAreRefused) {
    Node* root = writer.add(nullptr, {});
    Node* original = writer.add(root, {{"Title", "original"}});
    ASSERT_EQ(savePackage(writer, package, work), 0);
    // The model's copy keeps the UUID.
    Node* copy = writer.nodes.emplace_back(std::make_unique<Node>(*original)).get();
    copy->values["Title"] = "copy";
    root->children.push_back(copy);
    root->isModified = true;
    const std::string refusal = "Two objects have the UUID " + original->getObjectUUID();
    EXPECT_EQ(messageOf(savePackage(writer, package, work)), refusal);
    Saver saver(writer);
    ICOJsonValue* graph = nullptr;
    EXPECT_EQ(messageOf(writer.service->saveToMemory(&saver, &graph, false)), refusal);

    // Without a UUID the copy is an object of its own, and the save gives it a new one. The
    // refused saves must have left the work directory usable for this.
    copy->setObjectUUID("");
    ASSERT_EQ(savePackage(writer, package, work), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->children.size(), 2U);
    EXPECT_EQ(reader.root->children.at(1)->values["Title"], "copy");
}

TEST_F(SaveLoad, StoredNamesCannotLeaveTheWorkDirectory) {
    test::writeFile(work + "/.JsonForwardCompatible/meta.json", R"({"RootObjectUUID":"../x"})");
    Loader loader(reader);
    EXPECT_EQ(messageOf(reader.service->loadFromDirectory(&loader, work, newPlaceholder)), "Not a plain name: ../x");

    test::writeFile(folder / "JSON_meta.json", "{}");
    test::writeFile(folder / "evil", "x");
    const std::string tar = folder / "evil.tar";
    // The transform renames the entry on its way into the archive, and P stops tar from stripping
    // the "../" parts. Unpacked by its bare name, the file would go two levels up from a folder
    // inside the work directory, to "out" in the test folder. No package is saved in this test, so
    // "out" exists only if the entry escaped.
    ASSERT_EQ(test::run({"tar", "cPf", tar, "-C", folder.path(), "--transform=s,evil,JSON_../../out,", "evil",
                         "JSON_meta.json"})
                  .exitCode,
              0);
    EXPECT_THAT(messageOf(loadPackage(reader, tar, work)), StartsWith("Not a plain name"));
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST_F(SaveLoad, ExportsDescribeEveryTypeAndTheStandardOneValidatesAGraph) {
    writer.add(writer.add(nullptr, {{"Cipher", "a"}}), {{"Cipher", "b"}}, "Chart");
    Saver saver(writer);
    ICOJsonValue* schema = nullptr;
    ASSERT_EQ(writer.service->generateForwardCompatibleSchema(&saver, &schema), 0);
    const auto combined = test::own(schema);
    EXPECT_THAT((*combined)["ObjectJsons"]->obtainJsonKeys(), testing::ElementsAre("Chart", "Page"));
    EXPECT_EQ((*combined)["ResuableDefinitions"]->obtainArraySize(), 3U);

    ASSERT_EQ(writer.service->generateStandardJsonSchema(&saver, &schema), 0);
    const char* script =
        "import json, sys\nfrom jsonschema import Draft202012Validator as V\n"
        "schema, good, bad = map(json.loads, sys.argv[1:])\nV.check_schema(schema)\n"
        "V(schema).validate(good)\nassert not V(schema).is_valid(bad)";
    const std::string good = saveGraph(writer)->obtainJsonString();
    // `good` is already stored as text, so changing the types now affects only the second graph,
    // which holds types that the schema, generated earlier, does not declare. Without such a
    // refused graph, a schema that accepts anything would pass too.
    writer.root->type = writer.root->children[0]->type = "Undeclared";
    EXPECT_EQ(test::run({"/usr/bin/python3", "-c", script, test::own(schema)->obtainJsonString(), good,
                         saveGraph(writer)->obtainJsonString()})
                  .exitCode,
              0);
}

/// Blocks newest first and the meta block between them, templates that take anything, a map, a type
/// of numbers that a newer property combines, and a critical property left out.
struct LooseSaver : Saver {
    using Saver::Saver;
    std::string obtainJsonSchema() override {
        return R"([{"_VERSION_":"2.0","Any":{},"Map":{"_KEY_":0},"Loose":"_VALUE_","Again":"_TYPE_K","Cipher":"",
                    "_CRITICAL_":["Cipher"]},
                   {"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
                    "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]},
                   {"_VERSION_":"1.0","Kind":"_TYPE_K","_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_K":[1,"a"]}}}])";
    }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string&) override {
        auto* collection = new CMPropertyHandlerCollection;
        collection->addSavePropertyHandler("Any", [](ICOJsonValue* value) {
            // `nested` is gone when the function returns, so the call must neither take it over
            // nor keep a pointer to it; the false leaves it with this function.
            COJson nested(R"([1,{"y":null}])");
            value->writeObject();
            value->addKeyValue("x", &nested, false);
        });
        collection->addSavePropertyHandler("Map", [](ICOJsonValue* value) {
            value->addKeyValue("a")->writeInt(1);
            value->addKeyValue("b")->writeInt(2);
        });
        collection->addSavePropertyHandler("Loose", [](ICOJsonValue* value) { value->writeInt(5); });
        collection->addSavePropertyHandler("Again", [](ICOJsonValue* value) { value->writeInt(1); });
        collection->addSavePropertyHandler("Kind", [](ICOJsonValue* value) { value->writeString("a"); });
        return collection;
    }
    // Children must get the same class of handler, or they would be saved by the base class with a
    // different template.
    Saver* createChildSaveHandler(ChildObject child) override {
        return new LooseSaver(app(), static_cast<Node*>(child.first), child.second);
    }
};

/// Python's jsonschema, the judge of a standard schema, checks a whole graph that `saver` saves.
void expectTheStandardSchemaToAcceptWhatItSaves(App& writer, Saver& saver) {
    // The graph is saved first and then judged by a schema from the same handler, so both rest on
    // the same templates. The script also checks the schema itself, since a malformed one could
    // let graphs through; an exception in either step gives a nonzero exit code.
    ICOJsonValue* graph = nullptr;
    ASSERT_EQ(messageOf(writer.service->saveToMemory(&saver, &graph, false)), "");
    const std::string saved = test::own(graph)->obtainJsonString();
    ICOJsonValue* schema = nullptr;
    ASSERT_EQ(writer.service->generateStandardJsonSchema(&saver, &schema), 0);
    const char* script =
        "import json, sys\nfrom jsonschema import Draft202012Validator as V\n"
        "schema, graph = map(json.loads, sys.argv[1:])\nV.check_schema(schema)\nV(schema).validate(graph)";
    const test::Outcome outcome =
        test::run({"/usr/bin/python3", "-c", script, test::own(schema)->obtainJsonString(), saved});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

TEST_F(SaveLoad, TheStandardSchemaAcceptsWhatTheLibrarySaves) {
    writer.add(writer.add(nullptr, {}), {});
    LooseSaver saver(writer, writer.root, "Page");
    expectTheStandardSchemaToAcceptWhatItSaves(writer, saver);
}

/// Saves each object with its type's template and the property values given for it, as JSON texts.
struct TemplateSaver : Saver {
    // The base class receives a copy of `type` before the member moves from it, as bases are
    // initialised first. The map of schemas is not owned and must outlive this handler and each
    // one that make() derives from it.
    TemplateSaver(App& app, Node* node, std::string type, const std::map<std::string, std::string>* schemas)
        : Saver(app, node, type), node_(node), type_(std::move(type)), schemas_(schemas) {}
    STJsonForwardCompatibleObjectMeta obtainObjectMeta() override { return {"name", type_, type_, "", ""}; }
    std::string obtainJsonSchema() override { return schemas_->at(type_); }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string&) override {
        auto* collection = new CMPropertyHandlerCollection;
        // There is no node when the handler only describes a type, and then no property function
        // is added. The value is captured by copy because the functions run after this loop, when
        // a temporary map would be gone.
        for (const auto& [name, value] : node_ ? node_->values : std::map<std::string, std::string>{}) {
            collection->addSavePropertyHandler(name, [text = value](ICOJsonValue* target) {
                COJson parsed(text);
                // The kind of the parsed text chooses how it is written: "\"z\"" gives the text z,
                // "1" the number 1. Whatever is neither text, array nor object is written as an
                // integer. Items and members are passed with false because they belong to
                // `parsed`, which ends with this function.
                if (parsed.isString()) return target->writeString(parsed.obtainString());
                if (parsed.isArray()) {
                    target->writeArray();
                    for (size_t index = 0; index < parsed.obtainArraySize(); ++index) {
                        target->addArrayItem(parsed.obtainArrayItem(index), false);
                    }
                    return;
                }
                if (!parsed.isObject()) return target->writeInt(parsed.obtainInt());
                target->writeObject();
                for (const std::string& key : parsed.obtainJsonKeys()) target->addKeyValue(key, parsed[key], false);
            });
        }
        return collection;
    }
    Saver* createChildSaveHandler(ChildObject child) override {
        return make(static_cast<Node*>(child.first), child.second);
    }
    std::unordered_map<std::string, STSaveHandlerMeta> obtainSubHandlerMetas() override {
        std::unordered_map<std::string, STSaveHandlerMeta> metas;
        // Lists a handler without a node for each type, so that the schema covers every type of
        // the map and not just those in the graph.
        for (const auto& entry : *schemas_) metas[entry.first].handler = make(nullptr, entry.first);
        return metas;
    }
    /// The service keeps one template for each class of handler.
    TemplateSaver* make(Node* node, const std::string& type);

private:
    Node* node_;
    std::string type_;
    const std::map<std::string, std::string>* schemas_;
};

// Adds nothing but a class of its own: with the shared class, charts would be checked against the
// template kept for pages.
struct ChartTemplateSaver : TemplateSaver {
    using TemplateSaver::TemplateSaver;
};

// Defined down here because it creates a ChartTemplateSaver, which has to be complete by then.
TemplateSaver* TemplateSaver::make(Node* node, const std::string& type) {
    if (type == "Chart") return new ChartTemplateSaver(app(), node, type, schemas_);
    return new TemplateSaver(app(), node, type, schemas_);
}

TEST_F(SaveLoad, TheStandardSchemaAcceptsDefinitionsThatTheCheckCombines) {
    const std::string meta =
        R"({"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
                    "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]})";
    const std::map<std::string, std::string> schemas{
        // A property new in 2.0 takes the values of every definition of its type up to 2.0, and the
        // members of every definition of its template.
        {"Page", "[" + meta + R"(,{"_VERSION_":"1.0","Kind":"_TYPE_K","Box":"_TEMPLATE_B",
              "_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_K":[1,"a"]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_B":{"w":0}}}},
            {"_VERSION_":"2.0","Again":"_TYPE_K","Frame":"_TEMPLATE_B",
              "_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_K":["b"]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_B":{"h":0}}}}])"},
        // Another type defines the same names at the same version otherwise.
        {"Chart", "[" + meta + R"(,{"_VERSION_":"1.0","Kind":"_TYPE_K","Box":"_TEMPLATE_B",
              "_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_K":["z"]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_B":{"d":""}}}}])"}};
    // "Again" and "Frame" are new in 2.0, yet 1 and "w" are defined only by 1.0, so the page is
    // valid only if both definitions are combined. The chart's "z" and "d" are unknown to the
    // page's definitions and must be found in its own.
    Node* root =
        writer.add(nullptr, {{"Kind", "1"}, {"Box", R"({"w":1})"}, {"Again", "1"}, {"Frame", R"({"w":2,"h":3})"}});
    writer.add(root, {{"Kind", "\"z\""}, {"Box", R"({"d":"x"})"}}, "Chart");
    TemplateSaver saver(writer, root, "Page", &schemas);
    expectTheStandardSchemaToAcceptWhatItSaves(writer, saver);
}

// One service checks every object of a type against what it read of the template once: what it read
// for earlier objects, passed or refused, must not change the check of the next, which refuses as the
// validator refuses the same document alone.
TEST_F(SaveLoad, EachObjectIsCheckedAsTheValidatorChecksItAloneWhateverCameBefore) {
    const std::string schema =
        R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
            "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]},
            {"_VERSION_":"1.0","Kind":"_TYPE_K","Box":"_TEMPLATE_B","List":[{"n":0}],"_REQUIRED_":["Kind"],
              "_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_K":[1,"a"]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_B":{"w":0}}}},
            {"_VERSION_":"2.0","Again":"_TYPE_K","Frame":"_TEMPLATE_B","Kind":"_TYPE_K",
              "_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_K":["b",1]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_B":{"h":0}}}}])";
    const std::map<std::string, std::string> schemas{{"Page", schema}};
    // A property is held to the definitions that its version may see. "Kind" occurs in both
    // versions, with 1 and "a" allowed by the first and "b" and 1 by the second, so only 1 passes
    // both: "b" fails at 1.0 and "a" at 2.0. "Again" first appears in 2.0 and takes all three.
    // "Box" belongs to 1.0 and must not accept the "h" that 2.0 adds. Six refusals stand between
    // two passes, so anything they left behind would spoil the last case.
    const struct {
        std::map<std::string, std::string> values;
        std::string refusal;  ///< Empty where the save passes.
    } cases[] = {
        {{{"Kind", "1"}, {"Box", R"({"w":1})"}, {"Again", R"("b")"}, {"Frame", R"({"w":2,"h":3})"}}, ""},
        {{{"Kind", R"("b")"}}, "Content json property value is unmatched. (version: 1.0, property: Kind)"},
        {{{"Kind", "1"}, {"Box", R"({"h":1})"}}, "Content json property is undefined. (version: 1.0, property: Box.h)"},
        {{{"Kind", "1"}, {"Frame", R"({"d":1})"}},
         "Content json property is undefined. (version: 2.0, property: Frame.d)"},
        {{{"Kind", "1"}, {"List", R"([{"n":1},{"m":1}])"}},
         "Content json property is undefined. (version: 1.0, property: List[1].m)"},
        {{{"Box", R"({"w":1})"}}, "Content json property is required but not found (version: 1.0, property: Kind)"},
        {{{"Kind", R"("a")"}}, "Content json property value is unmatched. (version: 2.0, property: Kind)"},
        {{{"Kind", "1"}, {"Box", R"({"w":1})"}, {"Again", R"("a")"}, {"Frame", R"({"h":1})"}}, ""},
    };
    const auto validator = test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    const auto helper = test::own(test::app()->obtainCSJsonForwardCompatibleSaveLoadHelperFactory()->create());
    const std::string refusedLine =
        "json | json_forward_compatible_save_load:save_object_to_json:"
        "save_result_unmatch_json_schema: \r\n";
    for (const auto& [values, refusal] : cases) {
        SCOPED_TRACE(refusal);
        TemplateSaver saver(writer, writer.add(nullptr, values), "Page", &schemas);
        ICOJsonValue* graph = nullptr;
        // Created anew for each case, so the messages found below stem from this save and not from
        // an earlier one.
        const test::LogCapture log;
        const int error = writer.service->saveToMemory(&saver, &graph, false);
        test::own(graph);
        if (refusal.empty()) {
            EXPECT_EQ(error, 0);
            continue;
        }
        // The error is the same for every refusal; which property failed, and in which version, is
        // told only in the log.
        EXPECT_EQ(messageOf(error), "Object json does not match json schema.");
        const std::vector<std::string> lines = log.messages();
        EXPECT_THAT(lines,
                    testing::Contains("json | json_schema_validator:validate_content:fail; errorMessage= " + refusal));
        // The log line of the refusal carries the whole document after its fixed start. Cutting
        // that start off gives the validator the exact text that the service refused, and both
        // must name the same fault.
        const auto document =
            std::ranges::find_if(lines, [&](const std::string& line) { return line.starts_with(refusedLine); });
        ASSERT_NE(document, lines.end());
        EXPECT_FALSE(validator->validateContent(schema, helper->obtainReusableJsonSchemas(),
                                                document->substr(refusedLine.size()),
                                                QZ::JsonSchemaValidator::ValidateMode::Save));
        EXPECT_EQ(validator->obtainValidateContentResultMessage(), refusal);
    }
}

TEST_F(SaveLoad, TheStandardSchemaAcceptsReservedNamesThatAValueHolds) {
    const std::map<std::string, std::string> schemas{
        {"Page", R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
                     "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]},
                    {"_VERSION_":"1.0","Map":{"_KEY_":0},"Box":{"Width":0},"List":[{"a":0}]}])"}};
    // Here the reserved names are plain keys inside values. The "9" under "_VERSION_" is a text in
    // a map of numbers, so the schema has to let such a key through instead of holding it to the
    // map's type.
    Node* root = writer.add(nullptr, {{"Map", R"({"ann":3,"_VERSION_":"9"})"},
                                      {"Box", R"({"Width":1,"_KEY_":5})"},
                                      {"List", R"([{"a":1,"_VALUE_":2}])"}});
    TemplateSaver saver(writer, root, "Page", &schemas);
    expectTheStandardSchemaToAcceptWhatItSaves(writer, saver);
}

TEST_F(SaveLoad, EachTypeOfTheStandardSchemaResolvesToItsOwnDefinitions) {
    const std::string meta =
        R"({"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
                    "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]})";
    // Both types define a template of the same name, for the page with a text as its width and for
    // the chart with a number. "thin" and 2 are each valid under one definition only, so a mix-up
    // of the two fails the check.
    const auto bordered = [&](const std::string& width) {
        return "[" + meta + R"(,{"_VERSION_":"1.0","Border":"_TEMPLATE_Border",
              "_INTERNAL_":{"_TEMPLATE_DEFINITION_":{"_TEMPLATE_Border":{"Width":)" +
               width + "}}}}]";
    };
    const std::map<std::string, std::string> schemas{{"Page", bordered(R"("")")}, {"Chart", bordered("0")}};
    Node* root = writer.add(nullptr, {{"Border", R"({"Width":"thin"})"}});
    writer.add(root, {{"Border", R"({"Width":2})"}}, "Chart");
    TemplateSaver saver(writer, root, "Page", &schemas);
    expectTheStandardSchemaToAcceptWhatItSaves(writer, saver);
}

}  // namespace

namespace {

TEST_F(SaveLoad, PeersReadEachEntryAndCopyOfAPackageAsItsDocumentWithTheModesOfTheUmask) {
    Node* root = writer.add(nullptr, {{"Title", "root"}});
    // Lengths of 0, 300, 600, 900 and 1200 characters, so documents of quite different sizes are
    // compressed.
    for (int count = 0; count < 5; ++count) writer.add(root, {{"Title", std::string(300 * count, 'x')}});
    // Each entry of the archive, a gzip member of the document that the work directory holds.
    const char* script = R"(
import gzip, os, sys, tarfile
package, work = sys.argv[1], sys.argv[2]
with tarfile.open(package) as archive:
    members = archive.getmembers()
    for member in members:
        assert member.isreg() and member.mode == 0o644, member.name
        data = archive.extractfile(member).read()
        if member.name == "JSON_meta.json":
            continue
        name = member.name[len("JSON_"):-len(".gz")]
        document = open(os.path.join(work, ".JsonForwardCompatible", name), "rb").read()
        assert gzip.decompress(data) == document, name
        assert open(os.path.join(work, ".JsonZip", name + ".gz"), "rb").read() == data, name
print(len(members))
)";
    // The modes in the archive must be 0644 under either mask, while the files on disk follow the
    // mask: 0666 becomes 0644 with 022 and 0600 with 077.
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        const mode_t former = umask(mask);
        const std::string place = folder / ("work" + std::to_string(mask));
        const int saved = savePackage(writer, package, place);
        App app;
        // The results are kept instead of asserted at once, and a step is skipped with -1 if the
        // one before failed. An assertion that returned here would leave the changed umask to the
        // tests that run later in this process.
        const int reloaded = saved == 0 ? loadPackage(app, package, place) : -1;
        // Once from the documents just written, once from the copies that the load left.
        const int again = reloaded == 0 ? savePackage(app, package, place) : -1;
        umask(former);
        ASSERT_EQ(saved, 0);
        ASSERT_EQ(reloaded, 0);
        ASSERT_EQ(again, 0);
        const auto peer = test::run({"/usr/bin/python3", "-c", script, package, place});
        // Five children, the root and the meta entry make seven. A failed assertion in the script
        // prints its trace instead of the count, so the output shows the cause as well.
        EXPECT_EQ(peer.output, "7\n") << peer.output;
        EXPECT_EQ(test::run({"tar", "tf", package}).exitCode, 0);
        for (const auto& folderName : {"/.JsonForwardCompatible", "/.JsonZip"}) {
            for (const auto& entry : fs::directory_iterator(place + folderName)) {
                struct stat status {};
                ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
                // Masks out the file type, which st_mode holds beside the permissions.
                EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << entry.path();
                if (std::string(folderName) == "/.JsonZip") {
                    EXPECT_EQ(test::run({"gzip", "-t", entry.path()}).exitCode, 0) << entry.path();
                }
            }
        }
    }
}

}  // namespace
