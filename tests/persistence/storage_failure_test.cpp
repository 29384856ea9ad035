/*
 * Exercises how the notebook service saves and loads when storage fails or is disturbed: no room
 * on disk, a killed process, links and FIFOs in place of files, damaged archives. The tests share
 * a fixture whose writer graph is edited, saved to a work directory or a package, and then loaded
 * into another graph for comparison. The work directory lives through a whole test, so what one
 * save or load leaves there is input to the next call. Lack of room is simulated with a
 * process-wide file size limit, a crash with a forked child that is killed. Calls return an int,
 * zero for success, and test::takeError turns it into the message that the tests compare.
 */
#include <atomic>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/notebook.h"
#include "support/process.h"

namespace {

using namespace notebook;
using testing::Contains;
using testing::StartsWith;
namespace fs = std::filesystem;

const std::string kLogPrefix = "json | json_forward_compatible_save_load:";

/// Runs `save` as on a disk that has no room for a file of more than `bytes`.
template <class Save>
std::string messageWithRoomFor(rlim_t bytes, Save save) {
    // The limit counts for each file by itself, not for their sum: with 2000, ten files of 1500
    // bytes succeed while one of 2001 fails. It holds for the whole process, so nothing but the
    // call under test should write while it is lowered.
    rlimit former{};
    getrlimit(RLIMIT_FSIZE, &former);
    // Lowers the soft limit alone. The hard limit keeps its value, because a process without
    // privileges could not raise it again afterwards.
    const rlimit limit{bytes, former.rlim_max};
    // By default SIGXFSZ ends the process. Ignored, it lets the write that passes the limit fail
    // with EFBIG, which the service sees as an ordinary write error.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    const int error = save();
    // Restored before the message is fetched and before any assertion reads or writes a file, so
    // the checks run with the usual limits.
    setrlimit(RLIMIT_FSIZE, &former);
    std::signal(SIGXFSZ, handler);
    return test::takeError(error).message;
}

/// Puts a folder at the name that the package takes for its rename, once the package is open.
class AppThatBlocksTheStagedName : public QZ::CSAppFactory {
public:
    // The staged name is the package's own path with ".tmp" added: "out/book" gives
    // "out/book.tmp".
    explicit AppThatBlocksTheStagedName(const std::string& package) : staged_(package + ".tmp") {}

    // The service's request for its archive factory serves as the hook, so the folder appears in
    // the middle of a save and not before it.
    ICSArchiveServiceFactory* obtainCSArchiveServiceFactory() override {
        fs::create_directories(staged_);
        // A file inside makes the folder non-empty, so a plain remove cannot clear it away, and it
        // lets the test check that its content survives.
        test::writeFile(staged_ / "host", "kept");
        return CSAppFactory::obtainCSArchiveServiceFactory();
    }

private:
    fs::path staged_;
};

/// Plants a link to `victim` at the name beside `package` that a save once wrote the package under,
/// whenever the service asks for a stream and nothing stands there: after any check the save made.
class AppThatPlantsALink : public QZ::CSAppFactory {
public:
    AppThatPlantsALink(const std::string& package, const std::string& victim)
        : staged_(package + ".tmp"), victim_(victim) {}

    ICSFileStreamFactory* obtainCSFileStreamFactory() override {
        // Errors are dropped because this runs at each request for a stream. A link that cannot be
        // made must not throw through the service's call.
        std::error_code ignored;
        // symlink_status looks at the link itself; a plain exists would follow it and report a
        // link with no target as a free name.
        if (!fs::exists(fs::symlink_status(staged_))) fs::create_symlink(victim_, staged_, ignored);
        return CSAppFactory::obtainCSFileStreamFactory();
    }

private:
    std::string staged_;
    std::string victim_;
};

// Compresses with the service library's own converter and not an outside gzip. The size is passed
// along, so text with zero bytes inside is compressed whole.
std::string gzipped(const std::string& text) {
    const auto compressed = test::own(test::app()->obtainCSDataConverterFactory()->obtainCSDataConverter()->gzipBuffer(
        COBuffer(text.data(), text.size())));
    // Copies the bytes out, since the view must not be used once the local that holds the buffer
    // is gone.
    return std::string(compressed->view());
}

// Googletest builds a new fixture for each test, so each starts with an empty folder and a writer
// that holds a root titled "old" and nothing else.
struct Storage : testing::Test {
    Storage() { writer.add(nullptr, {{"Title", "old"}}); }

    void retitle(const std::string& title) {
        // The title and the flag belong together: a save takes a node without the flag as
        // unchanged and relies on its stored document, so a title set alone might not reach the
        // disk.
        writer.root->values["Title"] = title;
        writer.root->isModified = true;
    }

    // Writes the documents and compressed copies in `work` as well as the package. Both outlast
    // the call, and the next save builds on them.
    int save() { return savePackage(writer, package, work); }

    // Gives every node the same title, so that a later load can tell one save from another: two
    // different titles in a loaded graph mean that two saves were mixed.
    void retitleAll(const std::string& title) {
        for (const auto& node : writer.nodes) {
            node->values["Title"] = title;
            node->isModified = true;
        }
    }

    /// Runs `work` again and again in a child until it fails, and kills the child after `moment`.
    static void killAfter(std::chrono::microseconds moment, const std::function<int()>& work) {
        // The child works on its own copy of memory. Counters and nodes that `work` changes there
        // keep their old values in the parent, and what the child wrote to disk is all that
        // remains of it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ends the child too if the test process dies first; otherwise its loop could go on
            // writing with nobody to stop it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            while (work() == 0) {
            }
            // Leaves without unwinding or exit handlers. A return would carry on with the test in
            // the child, and the fixture's destructor there would clean up the folder that the
            // parent still uses.
            _exit(1);
        }
        std::this_thread::sleep_for(moment);
        kill(child, SIGKILL);
        // Waits until the child is really gone. Without this the parent could read the directory
        // while a last write is still under way, and a zombie would remain for each round.
        waitpid(child, nullptr, 0);
    }

    /// The titles of all 31 objects that loaded, or none.
    static std::set<std::string> titlesOf(App& app, int error) {
        // A set, so its size is the verdict: one title means that all objects come from the same
        // save, two or more mean a mixture, and none means that the load failed or was incomplete.
        std::set<std::string> seen;
        // 31 is the root with the 30 children that the tests using this add. A graph that loads
        // without an error but lacks an object counts as not loaded.
        if (error != 0 || app.nodes.size() != 31) return seen;
        for (const auto& node : app.nodes) seen.insert(node->values["Title"]);
        return seen;
    }

    /// The titles that `directory` holds, which a package made from it with no edit must hold too:
    /// it is made of the compressed copies found there.
    std::set<std::string> expectTheNextPackageToHold(const std::string& directory, int round) const {
        // Loads the directory, packs the result unedited with that same directory as work
        // directory, loads the package elsewhere and compares the titles.
        App fromDirectory;
        Loader loader(fromDirectory);
        const std::set<std::string> stored =
            titlesOf(fromDirectory, fromDirectory.service->loadFromDirectory(&loader, directory, newPlaceholder));
        // With nothing loaded there is nothing to compare. The empty set goes back to the caller,
        // which decides whether that is a failure.
        if (stored.empty()) return stored;
        // The round is part of the name, so each package is a first save at its path and never
        // replaces one from an earlier round.
        const std::string again = folder / ("out/again" + std::to_string(round));
        EXPECT_EQ(savePackage(fromDirectory, again, directory), 0) << round;
        App fromPackage;
        // An empty directory for the load, so that the titles can come from the package alone and
        // not from files that `directory` already holds.
        const test::TempDirectory fresh;
        EXPECT_EQ(titlesOf(fromPackage, loadPackage(fromPackage, again, fresh.path())), stored) << round;
        return stored;
    }

    // Writes the whole graph into one JSON file, unlike save, which makes an archive, and
    // saveDirectory, which writes one document per object.
    int saveGraphFile(const std::string& path) {
        Saver saver(writer);
        return writer.service->saveToFileJson(&saver, path);
    }

    // Writes to the work directory without making a package. Tests use it to bring the directory
    // ahead of the package.
    int saveDirectory() {
        Saver saver(writer);
        return writer.service->saveToDirectory(&saver, work);
    }

    /// Makes `package` a tar archive of these names and contents.
    void pack(const std::map<std::string, std::string>& entries) const {
        // The map hands out its names in sorted order and each just once, so a test that needs
        // another order or a repeated entry has to call tar itself. Files of earlier calls stay in
        // "entries" but are not packed unless named again.
        std::vector<std::string> command{"tar", "cf", package, "-C", folder / "entries"};
        for (const auto& [name, content] : entries) {
            test::writeFile(folder / ("entries/" + name), content);
            command.push_back(name);
        }
        fs::create_directories(folder / "out");
        ASSERT_EQ(test::run(command).exitCode, 0);
    }

    // Counts what stands directly in "out". After a save, 1 means the package alone with no staged
    // file or backup beside it. The folder must exist, or the iterator throws.
    auto outputCount() const { return std::distance(fs::directory_iterator(folder / "out"), {}); }

    // Declared first because the two paths below are built from it. It is also destroyed last,
    // after both graphs.
    test::TempDirectory folder;
    // Has a folder of its own, so that outputCount sees whatever a save leaves beside the package.
    const std::string package = folder / "out/book";
    const std::string work = folder / "work";
    App writer;
    App reader;
};

TEST_F(Storage, APackageThatFailsToCloseIsReplacedByItsBackup) {
    ASSERT_EQ(save(), 0);
    const std::string before = test::readFile(package);
    // One more object makes the next package longer than the stored one, which is what the limit
    // below turns into a failure.
    writer.add(writer.root, {});

    // The backup fits. The longer package stays in the stream's buffer until it is closed.
    const test::LogCapture log;
    // A file of exactly the limit's size is still allowed. The backup is as long as the former
    // package and fits, and the new package goes beyond it.
    EXPECT_THAT(messageWithRoomFor(before.size(), [&] { return save(); }),
                StartsWith("Failed to generate output file\r\n"));
    EXPECT_THAT(log.messages(), Contains(kLogPrefix + "generate_save_file:close_file_fail"));
    EXPECT_EQ(test::readFile(package), before);
    EXPECT_EQ(outputCount(), 1);
    // The new child must keep its flag after the failure, or the next save would take it for
    // stored.
    EXPECT_TRUE(writer.root->children[0]->isModified);
}

TEST_F(Storage, APackageThatCannotTakeItsPlaceIsNotSaved) {
    ASSERT_EQ(save(), 0);
    const std::string before = test::readFile(package);
    retitle("new");

    AppThatBlocksTheStagedName app(package);
    // Replaces the writer's service by one that asks this app for its factories. The nodes stay
    // the same, so the edit made above is still waiting to be saved.
    writer.service.reset(CSJsonForwardCompatibleSaveLoadFactory(&app).create());
    EXPECT_THAT(test::takeError(save()).message, StartsWith("Failed to generate output file\r\n"));
    EXPECT_EQ(test::readFile(package), before);
    EXPECT_EQ(test::readFile(package + ".tmp/host"), "kept");
    // `app` is a local and dies before the fixture does, so the service built on it has to go
    // first.
    writer.service.reset();
}

TEST_F(Storage, AFirstPackageThatDoesNotFitLeavesNothingAtItsPath) {
    // Each document fits, and so does its compressed copy; the package of all of them does not.
    std::mt19937 random(7);
    // Random hex digits carry four bits each, so 1000 of them cannot shrink much below 500 bytes.
    // In the archive each copy takes a 512-byte header and content padded to 512, at least 1024
    // bytes, so ten pass the limit of 8000. The fixed seed gives the same digits on every run.
    for (int count = 0; count < 10; ++count) {
        std::string title;
        while (title.size() < 1000) title += "0123456789abcdef"[random() % 16];
        writer.add(writer.root, {{"Title", title}});
    }
    fs::create_directories(folder / "out");
    EXPECT_THAT(messageWithRoomFor(8000, [&] { return save(); }), StartsWith("Failed to generate output file"));
    // No former package exists to fall back on, so the folder must be empty again: neither part of
    // a package nor a staged file may remain.
    EXPECT_EQ(outputCount(), 0);
    // The same save goes through once there is room, and the 11 objects are the root and its ten
    // children.
    ASSERT_EQ(save(), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.nodes.size(), 11U);
}

TEST_F(Storage, AFailedWriteLeavesTheStoredDocumentWhole) {
    ASSERT_EQ(saveDirectory(), 0);
    // A title of 5000 bytes cannot fit in a file of 2000, so the write of the root's document has
    // to fail.
    retitle(std::string(5000, 'n'));
    EXPECT_NE(messageWithRoomFor(2000, [&] { return saveDirectory(); }), "");
    Loader loader(reader);
    ASSERT_EQ(reader.service->loadFromDirectory(&loader, work, newPlaceholder), 0);
    // Loading into another graph shows what is on disk. The writer itself already holds the long
    // title in memory.
    EXPECT_EQ(reader.root->values["Title"], "old");
}

TEST_F(Storage, ADocumentThatDoesNotFitIsReportedAsTheJsonServiceReportsIt) {
    // The expected reason is taken from the JSON service by making it fail in the same way, so the
    // test doesn't depend on the system's wording.
    const auto json = test::own(test::app()->obtainCSJsonServiceFactory()->create());
    COJson large;
    large.writeString("Title", std::string(5000, 'n'));
    const std::string expected =
        messageWithRoomFor(2000, [&] { return json->saveJsonFilePretty(&large, folder / "printed", true); });
    ASSERT_THAT(expected, StartsWith("Fail to write a valid JSON.\r\n"));
    // Keeps the text before the first line break; what follows may differ between the calls. With
    // no line break, find returns npos and the whole message is kept.
    const auto reason = [](const std::string& message) { return message.substr(0, message.find("\r\n")); };
    for (const bool isPackage : {false, true}) {
        // Puts a short document in place with no limit set, so that the refused save that follows
        // meets a stored one.
        ASSERT_EQ(isPackage ? save() : saveDirectory(), 0);
        retitle(std::string(5000, 'n'));
        const std::string refused = messageWithRoomFor(2000, [&] { return isPackage ? save() : saveDirectory(); });
        EXPECT_EQ(reason(refused), reason(expected)) << refused;
        // Returns to a title that fits, as the second round starts with a save that must succeed.
        retitle("old");
    }
}

TEST_F(Storage, AFailedWriteLeavesTheWholeGraphFileWhole) {
    fs::create_directories(folder / "out");
    ASSERT_EQ(saveGraphFile(package), 0);
    const std::string before = test::readFile(package);
    retitle(std::string(5000, 'n'));
    EXPECT_NE(messageWithRoomFor(2000, [&] { return saveGraphFile(package); }), "");
    EXPECT_EQ(test::readFile(package), before);
    // The former file stands alone: the failed attempt has left nothing beside it.
    EXPECT_EQ(outputCount(), 1);
}

TEST_F(Storage, AWholeGraphFileKeepsItsPermissionsAndItsLink) {
    // Differs from what a new file usually gets, so a save that swaps in a new file without
    // carrying the permissions over is noticed.
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    test::writeFile(package, "");
    // A stale file at the staged name must neither stop the save nor lend the result its content
    // or permissions.
    test::writeFile(package + ".tmp", "left by a crash");
    fs::permissions(package, ownerOnly);
    ASSERT_EQ(saveGraphFile(package), 0);
    EXPECT_EQ(fs::status(package).permissions(), ownerOnly);

    fs::create_symlink(package, folder / "link");
    retitle("linked");
    // Saves to the path of the link; the checks then read the file behind it, which must have the
    // new content and its former permissions.
    ASSERT_EQ(saveGraphFile(folder / "link"), 0);
    EXPECT_THAT(test::readFile(package), testing::HasSubstr("linked"));
    EXPECT_EQ(fs::status(package).permissions(), ownerOnly);
    // Through the link too, a failure leaves the former file whole.
    const std::string before = test::readFile(package);
    retitle(std::string(5000, 'n'));
    EXPECT_NE(messageWithRoomFor(2000, [&] { return saveGraphFile(folder / "link"); }), "");
    EXPECT_EQ(test::readFile(package), before);
}

TEST_F(Storage, ASaveCanBeRepeatedAfterItFailed) {
    writer.add(writer.root, {});
    ASSERT_EQ(save(), 0);
    // The failed save stores the root for its new children, so the next one finds it unchanged.
    writer.root->children.clear();
    // `package` is a regular file here, so no folder can be made below it. The save fails at the
    // package, after the work directory has been brought up to date.
    EXPECT_NE(test::takeError(savePackage(writer, package + "/below/a/file", work)).message, "");
    ASSERT_EQ(save(), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    // The first package held two objects. One proves that the repeated save dropped the removed
    // child even though the root no longer counted as changed.
    EXPECT_EQ(reader.nodes.size(), 1U);
}

TEST_F(Storage, AChildSavedToTheDirectoryReachesTheNextPackage) {
    ASSERT_EQ(save(), 0);
    writer.add(writer.root, {});
    // Stores the child in the directory but not in the package. After this neither node counts as
    // modified, so the next package save has to find the child without the help of a flag.
    ASSERT_EQ(saveDirectory(), 0);
    ASSERT_EQ(save(), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.nodes.size(), 2U);
}

TEST_F(Storage, DamagedPackagesAreRefused) {
    // Each case goes through the same package path and work directory, so a refused package must
    // not leave anything that changes the answer to the next.
    const auto load = [&] { return test::takeError(loadPackage(reader, package, work)).message; };
    // Nothing has been saved yet, so the path is still free.
    EXPECT_EQ(load(), "File does not exist");
    test::writeFile(package, "text");
    EXPECT_EQ(load(), "Failed to load file, encounter unknown format");

    // NumberOfFiles counts the meta entry as well. The third archive claims 2 and holds 1, so it
    // is taken as cut short. The fourth has its meta entry without the "JSON_" prefix, which a
    // load does not accept.
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"JSON_a.json", "[]"}}, "Failed to load file, Meta File is missing"},
        {{{"JSON_meta.json", "{"}}, "Failed to load file, Meta File is in wrong format"},
        {{{"JSON_meta.json", R"({"NumberOfFiles":2})"}}, "Failed to load file, File is corrupted"},
        {{{"meta.json", "{}"}}, "Failed to extract file to load, encounter unknown format"},
        // The first name begins with UTF-7's byte-order mark, which must not hide the archive's first bytes.
        {{{"+/v8x", "x"}, {"meta.json", "{}"}}, "Failed to extract file to load, encounter unknown format"},
    };
    for (const auto& [entries, message] : cases) {
        pack(entries);
        EXPECT_EQ(load(), message);
    }
}

TEST_F(Storage, APackageOfAnotherGenerationShowsItsVersionButNoRoot) {
    for (const auto& [stored, version] : {std::pair("17", "17.000000"), {"16.1", "16.100000"}, {"true", ""}}) {
        // The value goes in unquoted, so it is a JSON number or a boolean. Numbers come back with
        // six decimals, 16.1 as "16.100000", and true yields no version. The entry has the bare
        // name "meta.json", and the root that it names is not reported.
        pack({{"meta.json", R"({"RootObjectUUID":"r","NumberOfFiles":"9","Version":)" + std::string(stored) + '}'}});
        const STFileMetaInfo info = reader.service->obtainFileMetaInfo(package, work);
        EXPECT_EQ(info.errorCode, 0);
        EXPECT_EQ(info.version, version);
        EXPECT_EQ(info.rootObjectUUID, "");
    }
}

TEST_F(Storage, AFifoInPlaceOfADocumentIsRefusedWithoutWaiting) {
    writer.add(writer.root, {{"Title", "child"}});
    ASSERT_EQ(saveDirectory(), 0);
    const std::string documents = work + "/.JsonForwardCompatible/";
    // Tries the root, where a load begins, and then the child, which is reached through the root.
    for (const Node* node : {writer.root, writer.root->children[0]}) {
        const std::string document = documents + node->getObjectUUID() + ".json";
        const std::string stored = test::readFile(document);
        fs::remove(document);
        // Opening a FIFO to read waits for a writer, and there is none. A service that opened it
        // in the plain way would hang here instead of failing.
        ASSERT_EQ(mkfifo(document.c_str(), 0600), 0);
        Loader loader(reader);
        // The expected message joins the part below the work directory with backslashes, as the
        // service reports it, although the path on disk has slashes.
        const std::string refusal =
            "Not a regular file: " + work + "\\.JsonForwardCompatible\\" + node->getObjectUUID() + ".json";
        EXPECT_EQ(test::takeError(reader.service->loadFromDirectory(&loader, work, newPlaceholder)).message, refusal);
        // Unchanged, so the save reads the stored document to compare the children.
        EXPECT_EQ(test::takeError(saveDirectory()).message, refusal);
        fs::remove(document);
        // Puts the document back, so the next round has exactly one FIFO to meet.
        test::writeFile(document, stored);
    }
}

TEST_F(Storage, ThePackageIsWrittenBesideThroughNoPlantedLink) {
    ASSERT_EQ(save(), 0);
    test::writeFile(folder / "victim", "kept");
    // Occupies the staged name before the save begins. A save that simply opened it for writing
    // would overwrite the victim.
    fs::create_symlink(folder / "victim", package + ".tmp");
    retitle("new");
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(test::readFile(folder / "victim"), "kept");
    // The count shows that the link is gone too, not just left unused.
    EXPECT_EQ(outputCount(), 1);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->values["Title"], "new");

    // A link at the path itself stays, and the package behind it is replaced.
    fs::rename(package, folder / "behind");
    // From here `package` is a link to the file that was moved out of the folder. The save has to
    // replace that file and keep the link, so the last load reads the moved file by its own path.
    fs::create_symlink(folder / "behind", package);
    retitle("behind");
    ASSERT_EQ(save(), 0);
    EXPECT_TRUE(fs::is_symlink(package));
    App again;
    ASSERT_EQ(loadPackage(again, folder / "behind", folder / "work3"), 0);
    EXPECT_EQ(again.root->values["Title"], "behind");
}

TEST_F(Storage, APackageIsWrittenThroughNoLinkPlantedWhileItIsSaved) {
    test::writeFile(folder / "victim", "kept");
    // Needed before the first save: a link cannot be planted in a folder that does not exist, and
    // since that error is dropped the test would check nothing.
    fs::create_directories(folder / "out");
    AppThatPlantsALink app(package, folder / "victim");
    writer.service.reset(CSJsonForwardCompatibleSaveLoadFactory(&app).create());
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    // A first save, with no former package, and then one that replaces it and keeps its permissions.
    for (const std::string title : {"first", "second"}) {
        // With "first" there is no package yet; with "second" the path holds one whose permissions
        // were narrowed at the end of the first round.
        retitle(title);
        ASSERT_EQ(test::takeError(save()).message, "") << title;
        // Compares inside EXPECT_TRUE so that a failure does not print a whole archive into the
        // log.
        EXPECT_TRUE(test::readFile(folder / "victim") == "kept") << title;
        // A save that renamed the planted link into place would leave a link at the package's
        // path.
        ASSERT_FALSE(fs::is_symlink(package)) << title;
        if (title == "second") {
            EXPECT_EQ(fs::status(package).permissions(), ownerOnly);
        }
        fs::permissions(package, ownerOnly);
        // Lists the archive with Python's tarfile as an independent reader. The meta entry must
        // come last, so finding it there shows that the archive is complete up to its end.
        const test::Outcome listed = test::run(
            {QZ_TEST_PYTHON, "-c", "import sys, tarfile; print(tarfile.open(sys.argv[1]).getnames()[-1])", package});
        EXPECT_EQ(listed.output, "JSON_meta.json\n") << title;
        App again;
        ASSERT_EQ(loadPackage(again, package, folder / ("work-" + title)), 0);
        EXPECT_EQ(again.root->values["Title"], title);
    }
    // Drops the service before the app that it was built on goes out of scope.
    writer.service.reset();
}

TEST_F(Storage, NoLinkPlantedWhileASaveRunsIsWrittenThrough) {
    ASSERT_EQ(save(), 0);
    const std::string uuid = writer.root->getObjectUUID();
    // The names under which saves write their files before moving them into place: a document, the
    // meta file, the commit list and a compressed copy.
    const std::vector<std::string> names{
        work + "/.JsonForwardCompatible/" + uuid + ".json.pending", work + "/.JsonForwardCompatible/meta.json.tmp",
        work + "/.JsonForwardCompatible/meta.json.commit.tmp", work + "/.JsonZip/" + uuid + ".json.gz.tmp"};
    test::writeFile(folder / "victim", "kept");
    std::atomic<bool> isSaving = true;
    // Plants a link again as soon as a save has removed the one before.
    std::thread planter([&] {
        // Runs against the saves without any lock. Where a link still stands, symlink fails with
        // EEXIST, which is ignored, and the next pass tries again.
        while (isSaving) {
            for (const std::string& name : names) symlink((folder / "victim").c_str(), name.c_str());
        }
    });
    // Even rounds save the directory and odd ones the package, so all four names come into use. No
    // ASSERT may stand between here and the join: it would return with the thread still joinable,
    // and its destructor would end the process.
    for (int round = 0; round < 40; ++round) {
        retitle(std::to_string(round));
        // A save fails where a link took a name before it, but never writes through one.
        static_cast<void>(test::takeError(round % 2 == 0 ? saveDirectory() : save()));
    }
    isSaving = false;
    // The last save must succeed, which cannot be asked while links are still being planted.
    planter.join();
    EXPECT_TRUE(test::readFile(folder / "victim") == "kept");
    // Links from the last pass may still stand at the names, and this save has to get past them.
    retitle("after");
    ASSERT_EQ(test::takeError(save()).message, "");
    EXPECT_TRUE(test::readFile(folder / "victim") == "kept");
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->values["Title"], "after");
}

TEST_F(Storage, ASaveFollowsNoLinkPlantedAtTheNamesItWritesBeside) {
    ASSERT_EQ(save(), 0);
    test::writeFile(folder / "victim", "kept");
    // The names are gathered first, because it is unspecified whether a directory iterator visits
    // entries created while it runs.
    std::vector<fs::path> planted;
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        // Derives one name from each file that the first save left, so documents, compressed
        // copies and the meta file are all covered.
        if (entry.is_regular_file()) planted.push_back(entry.path().string() + ".tmp");
    }
    for (const fs::path& name : planted) fs::create_symlink(folder / "victim", name);
    retitle("new");
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(test::readFile(folder / "victim"), "kept");
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->values["Title"], "new");
}

/// A document too large to decompress in memory beside a small one, and an entry held twice.
TEST_F(Storage, EveryEntryThatGnuTarPacksReachesTheWorkDirectoryWhole) {
    // The digits barely compress, so the large document's copy in the archive is large as well,
    // about 150,000 bytes for 300,000 digits.
    std::mt19937 random(7);
    std::string large;
    while (large.size() < 300'000) large += "0123456789abcdef"[random() % 16];
    writer.add(writer.root, {{"Title", large}});
    ASSERT_EQ(save(), 0);
    const std::string entries = folder / "entries";
    fs::create_directories(entries);
    ASSERT_EQ(test::run({"tar", "xf", package, "-C", entries}).exitCode, 0);
    const std::string meta = entries + "/JSON_meta.json";
    // Takes the count out of the meta entry, since the archive built below has one entry more than
    // the save recorded. The pattern includes the comma before the key, so the rest stays valid
    // JSON.
    test::writeFile(meta, std::regex_replace(test::readFile(meta), std::regex(R"(,\s*"NumberOfFiles":\s*\d+)"), ""));
    std::vector<std::string> names;
    for (const Node* node : {writer.root, writer.root->children[0]}) {
        names.push_back("JSON_" + node->getObjectUUID() + ".json.gz");
    }
    const auto repack = [&] {
        // Names the root's entry first and again after the child's, with the meta entry last.
        std::vector<std::string> command{"tar", "cf", package, "-C", entries, names[0], names[1], names[0]};
        command.emplace_back("JSON_meta.json");
        return test::run(command).exitCode;
    };

    ASSERT_EQ(repack(), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->children.at(0)->values["Title"], large);
    for (const std::string& name : names) {
        // Skips the five characters of "JSON_" to get the name in the work directory. The
        // compressed copy there must match the packed entry byte for byte.
        EXPECT_EQ(test::readFile(folder / "work2/.JsonZip/" + name.substr(5)), test::readFile(entries + '/' + name));
    }

    // Cut short, each fails to decompress and leaves no part of its document behind.
    for (size_t index = 0; index < names.size(); ++index) {
        const std::string entry = entries + '/' + names[index];
        const std::string whole = test::readFile(entry);
        // Half of a gzip file has neither the rest of its data nor its trailer, so the
        // decompression must fail at the end if not sooner.
        test::writeFile(entry, whole.substr(0, whole.size() / 2));
        ASSERT_EQ(repack(), 0);
        // The indexes 0 and 1 give "work3" and "work4", so no document of the earlier load can be
        // mistaken for one left by this load.
        const std::string target = folder / ("work" + std::to_string(index + 3));
        App damaged;
        EXPECT_NE(loadPackage(damaged, package, target), 0);
        // Drops "JSON_" in front and ".gz" behind, eight characters in all: "JSON_ab.json.gz" has
        // 15 and becomes "ab.json" with 7.
        const std::string document = names[index].substr(5, names[index].size() - 8);
        EXPECT_FALSE(fs::exists(target + "/.JsonForwardCompatible/" + document));
        // Makes the entry whole again, so that the next round fails because of its own entry
        // alone.
        test::writeFile(entry, whole);
    }
}

TEST_F(Storage, APackageLoadWritesInProportionToThePackage) {
    // A document after 10 MiB of spaces compresses to 10 KB in a package of 30 KB; sixteen hard links
    // make it 170 MiB, past 1,040 times the package plus 16 MiB, which one copy fits in.
    const char* script = R"(
import gzip, io, sys, tarfile
path, links = sys.argv[1], int(sys.argv[2])
document = b" " * (10 << 20) + sys.argv[3].encode()
def add(archive, info, data=b""):
    info.size = len(data)
    archive.addfile(info, io.BytesIO(data))
with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as archive:
    # Any gzip file: members one after the other, and zero bytes at the end.
    add(archive, tarfile.TarInfo("JSON_r.json.gz"),
        gzip.compress(document[:100]) + gzip.compress(document[100:]) + bytes(100))
    for index in range(links):
        link = tarfile.TarInfo("JSON_h%d.json.gz" % index)
        link.type, link.linkname = tarfile.LNKTYPE, "JSON_r.json.gz"
        add(archive, link)
    meta = '{"ForwardCompatible": true, "Version": "1.0", "RootObjectUUID": "r", "NumberOfFiles": %d}' % (links + 2)
    add(archive, tarfile.TarInfo("JSON_meta.json"), meta.encode())
)";
    // A valid page without children; the script puts it after the spaces, which JSON allows in
    // front of a value.
    const std::string document =
        R"([{"_META_":true,"_VERSION_":"","ObjectTypeID":"Page","ChildObjectUUIDs":[]},{"_VERSION_":"1.0"}])";
    for (const int links : {0, 16}) {
        // Starts without a work directory, so that the sum taken below counts just the bytes of
        // this load.
        fs::remove_all(work);
        fs::create_directories(folder / "out");
        ASSERT_EQ(test::run({"/usr/bin/python3", "-c", script, package, std::to_string(links), document}).exitCode, 0);
        // Computed from the service's own constants and the size of the package at hand. Without
        // links the single document of 10 MiB already fits in the fixed part.
        const size_t bound = QZ::JsonForwardCompatible::kLoadWriteFactor * fs::file_size(package) +
                             QZ::JsonForwardCompatible::kLoadWriteAllowance;
        const std::string message = test::takeError(loadPackage(reader, package, work)).message;
        EXPECT_EQ(message, links == 0 ? "" : "Failed to load file, the package expands too much");
        // Adds up what the load left in the work directory. The refused load is held to the bound
        // too, so it must stop in time and not write everything before it complains.
        size_t written = 0;
        for (const auto& file : fs::recursive_directory_iterator(work)) {
            if (file.is_regular_file()) written += file.file_size();
        }
        EXPECT_LE(written, bound);
    }
}

TEST_F(Storage, APackageOfAResourceThatCompressesAThousandfoldLoadsBack) {
    // Zeros deflate at about 1,000 to 1, so the package is a small fraction of what it restores.
    writer.resourceFolder = folder / "writer";
    // Two separate folders, so the resource can reach the reader only through the package.
    reader.resourceFolder = folder / "reader";
    const std::string zeros(size_t{40} << 20, '\0');
    test::writeFile(folder / "writer/zeros", zeros);
    writer.root->values["File"] = "zeros";
    ASSERT_EQ(save(), 0);
    // Makes sure that the case is a strong one. With a fixed part of 16 MiB, the 40 MiB pass 64
    // times the package only if it is smaller than 24 MiB / 64, which is 384 KiB.
    ASSERT_LT(64 * fs::file_size(package) + QZ::JsonForwardCompatible::kLoadWriteAllowance, zeros.size());
    ASSERT_EQ(test::takeError(loadPackage(reader, package, folder / "work2")).message, "");
    // Compared inside EXPECT_TRUE, as a failure would otherwise print 40 MiB.
    EXPECT_TRUE(test::readFile(folder / "reader/zeros") == zeros);
}

TEST_F(Storage, AKilledOrFailedDirectorySaveLeavesTheFormerOrTheNewContent) {
    // Together with the root these make the 31 objects without which titlesOf returns nothing.
    for (int count = 0; count < 30; ++count) writer.add(writer.root, {});
    // The titles of a directory that loads whole, or nothing.
    const auto titles = [&] {
        // Uses a new graph each time, so nothing left from an earlier load can make an incomplete
        // directory look whole.
        App app;
        Loader loader(app);
        return titlesOf(app, app.service->loadFromDirectory(&loader, work, newPlaceholder));
    };
    retitleAll("0");
    ASSERT_EQ(saveDirectory(), 0);
    for (int round = 0; round < 30; ++round) {
        int version = 0;
        // The delays run from 0 to 49.3 ms in steps of 1.7 ms, so the kills are spread over
        // different stages of a save, some perhaps before the first one starts.
        killAfter(std::chrono::microseconds(1700 * round), [&] {  // Picks the moment.
            retitleAll(std::to_string(++version));
            return saveDirectory();
        });
        // One title is the claim: all 31 documents come from the same save, whichever it was. Each
        // round starts from the directory that the last kill left.
        EXPECT_EQ(titles().size(), 1U) << round;
    }

    // The documents of the children fit on the disk, the root's does not.
    const std::set<std::string> before = titles();
    // The children get a title that fits and the root one that does not, so part of the save can
    // be written before it fails. None of the children's new titles may show afterwards.
    retitleAll("short");
    writer.root->values["Title"] = std::string(5000, 'n');
    EXPECT_NE(messageWithRoomFor(2000, [&] { return saveDirectory(); }), "");
    EXPECT_EQ(titles(), before);
}

}  // namespace

TEST_F(Storage, ADamagedCommitListStillCompletesItsSave) {
    // Returned by add, and kept because its identifier gives the name of the document edited
    // below.
    Node* child = writer.add(writer.root, {{"Title", "child"}});
    ASSERT_EQ(saveDirectory(), 0);
    // As a save leaves it between its commit and its switch: every new document flushed beside the
    // former one. The list, written last, has been damaged since.
    const std::string documents = work + "/.JsonForwardCompatible/";
    const std::string document = documents + child->getObjectUUID() + ".json";
    std::string edited = test::readFile(document);
    // 7 is the length of "child" with its two quotes, which keep the search from stopping at the
    // same letters elsewhere.
    edited.replace(edited.find("\"child\""), 7, "\"edited\"");
    // Written once, before the loop. The first load takes it over as the child's document, and the
    // later rounds must still find "edited" there.
    test::writeFile(document + ".pending", edited);
    // A list that does not parse, one that is an object instead of an array, and one whose name
    // points out of the folder. None of them may lose the new document or stop the load.
    for (const std::string damaged : {"[\"garb", "{}", "[\"../x\"]"}) {
        test::writeFile(documents + "meta.json.commit", damaged);
        App app;
        Loader loader(app);
        ASSERT_EQ(test::takeError(app.service->loadFromDirectory(&loader, work, newPlaceholder)).message, "");
        EXPECT_EQ(app.root->children.at(0)->values["Title"], "edited");
        // Once the save is completed its list must go, or the next load would try to complete it
        // again.
        EXPECT_FALSE(fs::exists(documents + "meta.json.commit"));
        // The writer's child still has its old title but is not marked as modified, so this save
        // leaves the edited document alone.
        EXPECT_EQ(saveDirectory(), 0);
    }
}

TEST_F(Storage, ALinkInPlaceOfACopyFolderIsRefusedAndOnlyCopiesAreRemoved) {
    ASSERT_EQ(save(), 0);
    // A file that no save made, in a folder that saves tidy up.
    test::writeFile(work + "/.ResourceZip/notes.txt", "the host's");
    retitle("kept");
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(test::readFile(work + "/.ResourceZip/notes.txt"), "the host's");

    const std::string elsewhere = folder / "elsewhere";
    // Two of these names look like compressed copies and one does not. A clean-up that followed
    // the link would remove some of them.
    for (const std::string name : {"a.gz", "b.json.gz", "c.txt"}) test::writeFile(elsewhere + '/' + name, name);
    for (const std::string copies : {".ResourceZip", ".JsonZip"}) {
        const fs::path moved = folder / ("moved" + copies);
        fs::rename(work + '/' + copies, moved);
        // Stands in place of the real folder, which is moved aside so that it can be put back
        // afterwards.
        fs::create_directory_symlink(elsewhere, work + '/' + copies);
        retitle("through " + copies);
        EXPECT_THAT(test::takeError(save()).message, StartsWith("Not a regular folder: ")) << copies;
        // All three files are still there, and nothing has been added: the save neither cleaned
        // nor wrote through the link.
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), {}), 3) << copies;
        // Removes the link itself and not the folder behind it, which frees the name for the real
        // one.
        fs::remove(work + '/' + copies);
        fs::rename(moved, work + '/' + copies);
    }
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    // Both refused saves had set other titles, so "kept" shows that the package of the last good
    // save was not touched.
    EXPECT_EQ(reader.root->values["Title"], "kept");
}

TEST_F(Storage, TheCommitListIsCreatedAfreshBesideALinkOrAFifo) {
    ASSERT_EQ(saveDirectory(), 0);
    const std::string staged = work + "/.JsonForwardCompatible/meta.json.commit.tmp";
    test::writeFile(folder / "victim", "kept");
    fs::create_symlink(folder / "victim", staged);
    retitle("past a link");
    ASSERT_EQ(saveDirectory(), 0);
    EXPECT_EQ(test::readFile(folder / "victim"), "kept");

    // Succeeds only if the name is free, so it also shows that the save before took the link away.
    ASSERT_EQ(mkfifo(staged.c_str(), 0600), 0);
    retitle("past a fifo");
    // A save that opened the FIFO to write would wait for a reader that never comes. It must put a
    // new file in its place.
    ASSERT_EQ(test::takeError(saveDirectory()).message, "");
    Loader loader(reader);
    ASSERT_EQ(reader.service->loadFromDirectory(&loader, work, newPlaceholder), 0);
    EXPECT_EQ(reader.root->values["Title"], "past a fifo");
}

TEST_F(Storage, APackageCannotStageWhatTheNextSaveWrites) {
    const auto documentOf = [](const std::string& title) {
        return R"([{"_META_":true,"_VERSION_":"","ObjectTypeID":"Page","ChildObjectUUIDs":[]},)"
               R"({"_VERSION_":"1.0","Title":")" +
               title + "\"}]";
    };
    const std::string seen = documentOf("what you see");
    const std::string meta = R"({"ForwardCompatible":true,"Version":"2.0","RootObjectUUID":"r"})";
    // Without their prefix these are names that a save uses beside its documents. Were they
    // unpacked, the content under "r.json.pending" could later be taken for an unfinished save and
    // replace the document that the user was shown.
    for (const std::string hostile :
         {"JSON_r.json.pending", "JSON_r.json.pending.gz", "JSON_meta.json.commit", "JSON_meta.json.tmp"}) {
        fs::remove_all(folder / "entries");
        fs::remove_all(work);
        // The commit list is an array of identifiers, here naming "r"; the other names get a
        // document with a different title.
        const std::string content =
            hostile.find("commit") != std::string::npos ? R"(["r"])" : documentOf("what gets saved");
        pack({{"JSON_r.json", seen}, {hostile, content}, {"JSON_meta.json", meta}});
        EXPECT_EQ(test::takeError(loadPackage(reader, package, work)).message,
                  "Failed to extract file to load, encounter unknown format")
            << hostile;
        for (const auto& file : fs::recursive_directory_iterator(work)) {
            // Nothing with a pending name may stay behind, even though the load was refused.
            EXPECT_THAT(file.path().filename().string(), testing::Not(testing::EndsWith(".pending"))) << hostile;
        }
    }
}

TEST_F(Storage, OneMetaEntryDecidesBothTheInspectionAndTheLoad) {
    const std::string older = R"({"ForwardCompatible":true,"Version":"2.0","RootObjectUUID":"a"})";
    const std::string newer = R"({"ForwardCompatible":true,"Version":"99.0","RootObjectUUID":"b"})";
    // The same meta entry twice, plain and compressed, with different versions and roots.
    // Inspection and load must not each pick one, so both have to refuse the package.
    pack({{"JSON_meta.json", older}, {"JSON_meta.json.gz", gzipped(newer)}});
    const STFileMetaInfo info = reader.service->obtainFileMetaInfo(package, folder / "peek");
    EXPECT_EQ(test::takeError(info.errorCode).message, "Failed to load file, File is corrupted");
    EXPECT_EQ(test::takeError(loadPackage(reader, package, work)).message, "Failed to load file, File is corrupted");
}

TEST_F(Storage, TheNextCallRemovesWhatAKilledLoadUnpacked) {
    ASSERT_EQ(save(), 0);
    // As a load killed while it unpacked leaves it, beside a folder of the host's.
    const std::string left = work + "/.Unpack-0f8fad5b-d9cb-469f-a165-70867728950e";
    // The name is ".Unpack-" with a UUID after it. The host's folder has the same beginning but
    // "notes" for a UUID, and must survive.
    test::writeFile(left + "/unpacked/r.json", "[]");
    test::writeFile(work + "/.Unpack-notes/kept", "");
    ASSERT_EQ(loadPackage(reader, package, work), 0);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(work + "/.Unpack-notes/kept"));
}

TEST_F(Storage, ADirectorySaveFollowsNoLinkInPlaceOfACompressedCopy) {
    ASSERT_EQ(save(), 0);
    test::writeFile(folder / "victim", "kept");
    const std::string copy = work + "/.JsonZip/" + writer.root->getObjectUUID() + ".json.gz";
    fs::remove(copy);
    fs::create_symlink(folder / "victim", copy);
    retitle("new");
    // Stores the new title while the copy's name is occupied by a link. The package made next
    // takes its content from the copies, so it shows whether a current one was made again.
    ASSERT_EQ(saveDirectory(), 0);
    EXPECT_EQ(test::readFile(folder / "victim"), "kept");
    ASSERT_EQ(save(), 0);
    ASSERT_EQ(loadPackage(reader, package, folder / "work2"), 0);
    EXPECT_EQ(reader.root->values["Title"], "new");
}

namespace {

std::string titleOf(const App& app) {
    // Gives an empty string both without a root and without a title, so it can be asked after a
    // failed load as well.
    return app.root && app.root->values.contains("Title") ? app.root->values.at("Title") : "";
}

/// The meta entry of a package of the one document "r".
const std::string meta = R"({"ForwardCompatible":true,"Version":"1.0","RootObjectUUID":"r","NumberOfFiles":2})";

/// The document of a page that has this title and no children.
std::string titled(const std::string& title) {
    // The title goes in as it is, without escaping, so it must hold no quote, backslash or control
    // character. The text ends in `"}]`, which another test relies on to insert a field.
    return R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"Page","ObjectTypeDisplayName":"",)"
           R"("ChildObjectUUIDs":[]},{"_VERSION_":"1.0","Title":")" +
           title + "\"}]";
}

/// A load parses each document that it unpacks without reading the file back, and must read it as
/// the file that it leaves: the work directory loaded by itself is the judge, whether the names were
/// free or an earlier load left files there.
TEST_F(Storage, EachDocumentOfAPackageLoadsAsTheFileThatItLeaves) {
    const std::string document = titled("t");
    // Longer than a document that the load decompresses in memory.
    const std::string longTitle(size_t{17} << 20, 'l');
    // Apart from the plain and the long document these vary what surrounds or replaces it: a
    // byte-order mark, a zero byte with text after it, white space, a bracket too many, and texts
    // that are cut off, empty or not a document.
    const std::string texts[] = {
        document,
        "\xEF\xBB\xBF" + document,
        document + '\0' + "x",
        document + "\r\n \t",
        document + "]",
        titled(longTitle),
        "[{",
        "",
        "\"text\"",
        "[]",
    };
    int round = 0;
    for (const std::string& text : texts) {
        pack({{"JSON_r.json.gz", gzipped(text)}, {"JSON_meta.json", meta}});
        // Each text is loaded twice: into a directory of its own, where the names are free, and
        // into `work`, where from the second text on the files of the one before are in the way.
        for (const std::string& target : {folder / ("fresh" + std::to_string(round++)), work}) {
            App fromPackage;
            App fromDirectory;
            const std::string loaded = test::takeError(loadPackage(fromPackage, package, target)).message;
            Loader loader(fromDirectory);
            // Reads the directory that the package load has just left, so this must come second.
            const std::string read =
                test::takeError(fromDirectory.service->loadFromDirectory(&loader, target, newPlaceholder)).message;
            EXPECT_EQ(loaded, read) << text.substr(0, 200);
            EXPECT_TRUE(titleOf(fromPackage) == titleOf(fromDirectory)) << text.substr(0, 200);
            // These two must load. For the others it is enough that both ways agree, whether they
            // accept or refuse.
            if (text == document || text == titled(longTitle)) {
                EXPECT_EQ(loaded, "");
                EXPECT_TRUE(titleOf(fromPackage) == (text == document ? "t" : longTitle));
            }
            // The stored file must be the packed text byte for byte, with its mark or trailing
            // bytes, even when the load has refused it.
            EXPECT_TRUE(test::readFile(target + "/.JsonForwardCompatible/r.json") == text) << text.substr(0, 200);
        }
    }
}

}  // namespace

namespace {

TEST_F(Storage, AKilledPackageSaveLeavesADirectoryWhoseNextPackageHoldsWhatItHolds) {
    for (int count = 0; count < 30; ++count) writer.add(writer.root, {});
    retitleAll("0");
    ASSERT_EQ(save(), 0);
    for (int round = 0; round < 30; ++round) {
        int version = 0;
        // The delays reach 66.7 ms, longer than for the directory save, since a package save has
        // compressed copies and an archive to write besides the documents.
        killAfter(std::chrono::microseconds(2300 * round), [&] {
            retitleAll(std::to_string(++version));
            return save();
        });
        // Exactly one title, so the directory must load whole after each kill, and the helper has
        // checked that its copies say the same as its documents.
        EXPECT_EQ(expectTheNextPackageToHold(work, round).size(), 1U) << round;
    }
}

}  // namespace

namespace {

TEST_F(Storage, ALoadThatFailsToWriteADocumentLeavesItsCopyAsTheDocument) {
    ASSERT_EQ(save(), 0);
    App other;
    other.add(nullptr, {{"Title", std::string(5000, 'n')}});
    // Takes over the writer's identifier, so the document of this package has the same file name
    // in `work` and would replace the one stored there.
    other.root->setObjectUUID(writer.root->getObjectUUID());
    const std::string longer = folder / "out/longer";
    // Uses another work directory, so `work` still holds "old" when the longer package is loaded
    // into it.
    ASSERT_EQ(savePackage(other, longer, folder / "otherWork"), 0);

    // The document does not fit on the disk; its compressed copy does.
    EXPECT_NE(messageWithRoomFor(2000, [&] { return loadPackage(reader, longer, work); }), "");
    App fromDirectory;
    Loader loader(fromDirectory);
    ASSERT_EQ(fromDirectory.service->loadFromDirectory(&loader, work, newPlaceholder), 0);
    // The document that could not be written leaves the former one in place, and its compressed
    // copy must not be ahead of it.
    ASSERT_EQ(fromDirectory.root->values["Title"], "old");
    // Nothing is edited: the next package takes the compressed copy, which must hold the document.
    ASSERT_EQ(savePackage(fromDirectory, folder / "out/again", work), 0);
    App fromPackage;
    ASSERT_EQ(loadPackage(fromPackage, folder / "out/again", folder / "fresh"), 0);
    EXPECT_TRUE(fromPackage.root->values["Title"] == "old");
}

}  // namespace

namespace {

size_t openDescriptors() {
    // Counts the iterator's own descriptor as well. It is there in each call, so two results can
    // be compared but one alone is too high by one.
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(Storage, FifosAndLinksPlantedInTheWorkDirectoryAreNeitherWaitedOnNorWrittenThrough) {
    writer.add(writer.root, {{"Title", "child"}});
    ASSERT_EQ(save(), 0);
    const std::string root = writer.root->getObjectUUID();
    const std::string child = writer.root->children[0]->getObjectUUID();
    const std::string victim = folder / "victim";
    test::writeFile(victim, "kept");
    const auto plant = [&](bool linksDocument) {
        // Clears all four names first, because neither mkfifo nor create_symlink replaces what is
        // there.
        for (const std::string& name :
             {"/.JsonForwardCompatible/" + root + ".json", "/.JsonZip/" + child + ".json.gz",
              "/.JsonZip/" + root + ".json.gz", "/.JsonForwardCompatible/" + child + ".json"}) {
            fs::remove(work + name);
        }
        ASSERT_EQ(mkfifo((work + "/.JsonForwardCompatible/" + root + ".json").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo((work + "/.JsonZip/" + child + ".json.gz").c_str(), 0600), 0);
        fs::create_symlink(victim, work + "/.JsonZip/" + root + ".json.gz");
        if (linksDocument) fs::create_symlink(victim, work + "/.JsonForwardCompatible/" + child + ".json");
    };
    // Read before anything is planted, since the removal above takes the child's document with it.
    const std::string documentOfChild = test::readFile(work + "/.JsonForwardCompatible/" + child + ".json");
    // Taken before the loads and the failing saves, so a descriptor that one of them leaves open
    // shows up in the last comparison.
    const size_t descriptors = openDescriptors();
    plant(true);
    // The load must put real files in place of all four. Reading a FIFO would hang, and writing
    // through a link would change the victim.
    ASSERT_EQ(loadPackage(reader, package, work), 0);
    EXPECT_EQ(reader.root->values["Title"], "old");
    EXPECT_EQ(reader.root->children.at(0)->values["Title"], "child");
    EXPECT_EQ(test::readFile(victim), "kept");
    plant(false);
    // With the child's document in place again, the root's FIFO is the one document that the save
    // has to refuse.
    test::writeFile(work + "/.JsonForwardCompatible/" + child + ".json", documentOfChild);
    retitle("new");
    // A FIFO in place of a document is refused, as a load from the directory refuses it.
    EXPECT_THAT(test::takeError(save()).message, StartsWith("Not a regular file: "));
    // Just this FIFO is taken away. The one and the link among the compressed copies stay, and the
    // save must get past them by itself.
    fs::remove(work + "/.JsonForwardCompatible/" + root + ".json");
    EXPECT_EQ(test::takeError(save()).message, "");
    EXPECT_EQ(test::readFile(victim), "kept");
    App last;
    ASSERT_EQ(loadPackage(last, package, folder / "fresh"), 0);
    EXPECT_EQ(last.root->values["Title"], "new");
    EXPECT_EQ(last.root->children.at(0)->values["Title"], "child");
    // Failures release what they took.
    retitle(std::string(5000, 'n'));
    // A save that fails half-way, with files open, is followed directly by the count of
    // descriptors.
    EXPECT_NE(messageWithRoomFor(2000, [&] { return save(); }), "");
    EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace

namespace {

TEST_F(Storage, ADamagedGzipMemberFailsAlikeInMemoryAndThroughAFile) {
    const auto damaged = [](const std::string& text, const std::string& kind) {
        const std::string whole = gzipped(text);
        // Two complete gzip files one after the other are a valid gzip file, and decompress to
        // both halves joined.
        if (kind == "members") return gzipped(text.substr(0, text.size() / 2)) + gzipped(text.substr(text.size() / 2));
        if (kind == "padding") return whole + std::string(700, '\0');
        if (kind == "garbage") return whole + "x";
        // Cuts into the last four bytes, which hold the length, so all the data is there but the
        // trailer is not.
        if (kind == "truncated") return whole.substr(0, whole.size() - 3);
        // A gzip member ends in a checksum of four bytes and a length of four. This replaces the
        // checksum and keeps the data and the length.
        if (kind == "checksum")
            return whole.substr(0, whole.size() - 8) + std::string(4, '\x5a') + whole.substr(whole.size() - 4);
        // Ten bytes are a gzip header without optional fields, so a second member is announced but
        // has no data.
        return whole + whole.substr(0, 10);  // A second member's header alone.
    };
    // One decompresses in memory, the other is longer than that and streams through a file.
    for (const std::string kind : {"members", "padding", "garbage", "truncated", "checksum", "header"}) {
        std::string messages[2];
        for (const size_t length : {size_t{10}, size_t{17} << 20}) {
            pack({{"JSON_r.json.gz", damaged(titled(std::string(length, 'l')), kind)}, {"JSON_meta.json", meta}});
            App app;
            const std::string target = folder / ("load" + kind + std::to_string(length));
            std::string message = test::takeError(loadPackage(app, package, target)).message;
            // Keeps the text before the first line break, as the two loads have different target
            // paths that the rest may mention.
            messages[length == 10 ? 0 : 1] = message.substr(0, message.find("\r\n"));
            if (message.empty()) {
                EXPECT_TRUE(titleOf(app) == std::string(length, 'l')) << kind;
            }
        }
        EXPECT_EQ(messages[0], messages[1]) << kind;
        // Members in a row and zero bytes at the end are accepted; the other four kinds must be
        // refused.
        EXPECT_EQ(messages[0].empty(), kind == "members" || kind == "padding") << kind << ": " << messages[0];
    }
}

}  // namespace

namespace {

TEST_F(Storage, AKilledPackageLoadLeavesADirectoryWhoseNextPackageHoldsWhatItHolds) {
    for (int count = 0; count < 30; ++count) writer.add(writer.root, {});
    // Two packages of the same objects, titled apart.
    const std::string packages[] = {folder / "out/first", folder / "out/second"};
    // One writer makes both packages, so the objects have the same identifiers and each load
    // replaces the files of the other.
    for (const int index : {0, 1}) {
        retitleAll(std::string(200, index == 0 ? 'a' : 'b'));
        ASSERT_EQ(savePackage(writer, packages[index], folder / "writerWork"), 0);
    }
    const std::string loaded = folder / "loaded";
    // Gives the directory a complete starting state, the objects titled with "a", before the first
    // kill.
    ASSERT_EQ(loadPackage(reader, packages[0], loaded), 0);
    for (int round = 0; round < 60; ++round) {
        int index = 0;
        killAfter(std::chrono::microseconds(450 * round), [&] {
            // Starts with the second package, as the directory first holds the other one, and then
            // alternates, so each load has something to change.
            index = 1 - index;
            App app;
            return loadPackage(app, packages[index], loaded);
        });
        // A killed load leaves any mix of the two; the package is the lasting copy.
        expectTheNextPackageToHold(loaded, round);
    }
}

}  // namespace

namespace {

TEST_F(Storage, ADocumentNestedPastTheParsersLimitIsRefusedFromAPackageAsFromItsDirectory) {
    // The text ends in "}]", so an insertion two characters before the end adds a field to the
    // second object. The result is valid JSON, 200,000 arrays deep, and what is wrong with it is
    // its depth alone.
    const std::string deep =
        titled("t").insert(titled("t").size() - 2, ",\"Deep\":" + std::string(200000, '[') + std::string(200000, ']'));
    pack({{"JSON_r.json.gz", gzipped(deep)}, {"JSON_meta.json", meta}});
    App fromPackage;
    const std::string loaded = test::takeError(loadPackage(fromPackage, package, work)).message;
    App fromDirectory;
    Loader loader(fromDirectory);
    const std::string read =
        test::takeError(fromDirectory.service->loadFromDirectory(&loader, work, newPlaceholder)).message;
    EXPECT_NE(loaded, "");
    // The message must be the same too, so reading from the unpacked bytes and reading from the
    // file refuse it for the same reason.
    EXPECT_EQ(loaded, read);
}

}  // namespace

namespace {

TEST_F(Storage, ADocumentPackedBothPlainAndCompressedLoadsAsTheDirectoryItLeavesHoldsIt) {
    // Both orders are tried, as the entry that comes last in the archive must win, whichever form
    // it has.
    for (const bool isCompressedLast : {true, false}) {
        const std::string first = isCompressedLast ? "JSON_r.json" : "JSON_r.json.gz";
        const std::string last = isCompressedLast ? "JSON_r.json.gz" : "JSON_r.json";
        const auto content = [](const std::string& name, const std::string& title) {
            // Chooses the form by the name, so each entry's content fits its ending.
            return name.ends_with(".gz") ? gzipped(titled(title)) : titled(title);
        };
        test::writeFile(folder / ("entries/" + first), content(first, "first"));
        test::writeFile(folder / ("entries/" + last), content(last, "last"));
        fs::create_directories(folder / "out");
        test::writeFile(folder / "entries/JSON_meta.json",
                        R"({"ForwardCompatible":true,"Version":"1.0","RootObjectUUID":"r","NumberOfFiles":3})");
        // Calls tar directly, because pack would sort the names and always put the plain document
        // before the compressed one.
        ASSERT_EQ(test::run({"tar", "cf", package, "-C", folder / "entries", first, last, "JSON_meta.json"}).exitCode,
                  0);
        const std::string target = folder / ("both" + std::to_string(isCompressedLast));
        App fromPackage;
        ASSERT_EQ(test::takeError(loadPackage(fromPackage, package, target)).message, "");
        EXPECT_EQ(titleOf(fromPackage), "last");
        App fromDirectory;
        Loader loader(fromDirectory);
        // The document file and the compressed copy must both be the last entry's: this load reads
        // the document, and the unedited package saved next takes the copy.
        ASSERT_EQ(fromDirectory.service->loadFromDirectory(&loader, target, newPlaceholder), 0);
        EXPECT_EQ(titleOf(fromDirectory), "last");
        ASSERT_EQ(savePackage(fromDirectory, folder / "out/again", target), 0);
        App again;
        ASSERT_EQ(loadPackage(again, folder / "out/again", folder / ("again" + std::to_string(isCompressedLast))), 0);
        EXPECT_EQ(titleOf(again), "last");
        fs::remove_all(folder / "entries");
    }
}

}  // namespace
