/*
 * Checks how the service parses, loads, saves and locks JSON files, mainly where something goes
 * wrong. Each test works on the fixture's path and on the names beside it: ".tmp", which the safe
 * save writes first, and ".lock", which the lock uses. Failures are compared by their message,
 * which for file operations ends with the path concerned and so tells which of these files was at
 * fault.
 */
#include <cmath>
#include <csignal>

#include <sys/resource.h>

#include "fixture.h"

namespace {

/// While it lives, writing a file past a few bytes fails, as on a full disk.
class FileSizeLimit {
public:
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit drops to 4 bytes. The hard one stays, so the destructor can raise
        // the soft limit again without privileges.
        limit.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal ends the process. Ignored, it lets the write fail with an
        // ordinary error that the service can report.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the old limit and handler a second time, and too early.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class JsonService : public JsonFixture {
protected:
    /// The failure's message, or the document's text.
    std::string load(int (ICSJsonService::*operation)(const std::string&, COJson**)) {
        // Suits only operations that give a document even when they fail, since loaded is used
        // without a null check.
        COJson* loaded = nullptr;
        const int error = (*service.*operation)(path, &loaded);
        const auto owner = test::own(loaded);
        EXPECT_EQ(loaded->getIsValidJson(), error == 0);
        return error ? messageOf(error) : loaded->obtainJsonString();
    }

    COJson json{R"({"a":["x\ny"]})"};
};

TEST_F(JsonService, InvalidTextStillGivesADocument) {
    COJson* parsed = nullptr;
    EXPECT_EQ(messageOf(service->parseJson("{", &parsed)), "Not a valid JSON.");
    EXPECT_TRUE(test::own(parsed)->isNull());
}

TEST_F(JsonService, LoadsWhatItSaved) {
    // The path is given with backslashes and read back with slashes, so both have to name the same
    // file.
    ASSERT_EQ(service->saveJsonFilePretty(&json, test::withBackslashes(path), false), 0);
    EXPECT_EQ(test::readFile(path), "{\r\n  \"a\": [\r\n    \"x\\ny\"\r\n  ]\r\n}");

    json.writeString("large", std::string(200'000, 'x'));
    EXPECT_EQ(messageOf(service->saveJsonFile(&json, path, false)), "JSON File already exist.\r\n" + path);
    ASSERT_EQ(service->saveJsonFile(&json, path, true), 0);
    EXPECT_EQ(load(&ICSJsonService::loadJsonFile), json.obtainJsonString());

    test::writeFile(path, "\xEF\xBB\xBF{}");
    EXPECT_EQ(load(&ICSJsonService::loadJsonFile), "Not a valid JSON.\r\n" + path);
}

TEST_F(JsonService, SafeLoadAndSaveRecoverFromAnInterruptedSave) {
    // Leaves the state of a save interrupted before its last step: the new text is in ".tmp" and
    // the real file is missing. The safe load falls back to ".tmp", and a safe save that may not
    // overwrite counts it as an existing file.
    test::writeFile(path + ".tmp", "[1]");
    EXPECT_EQ(load(&ICSJsonService::loadJsonFile), "Cannot open json file.\r\n" + path);
    EXPECT_EQ(load(&ICSJsonService::loadJsonFileSafely), "[1]");
    EXPECT_EQ(messageOf(service->saveJsonFileSafely(&json, path, false)),
              "JSON File already exist.\r\n" + path + ".tmp");

    // Once the real file exists it wins over ".tmp", and the next safe save clears ".tmp" away.
    test::writeFile(path, "[2]");
    EXPECT_EQ(load(&ICSJsonService::loadJsonFileSafely), "[2]");
    ASSERT_EQ(service->saveJsonFileSafely(&json, path, true), 0);
    EXPECT_EQ(test::readFile(path), json.obtainJsonString());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(JsonService, FailedSaveIsReportedAndKeepsTheOldFile) {
    test::writeFile(path, "[1]");
    EXPECT_EQ(messageOf(service->saveJsonFile(&json, folder / "no/file", true)),
              "Cannot open JSON file.\r\n" + folder / "no/file");
    {
        // The document's 14 bytes exceed the limit, so writing ".tmp" fails before the old file is
        // touched. The block ends the limit before the next saves.
        const FileSizeLimit fullDisk;
        EXPECT_EQ(messageOf(service->saveJsonFileSafely(&json, path, true)),
                  "Fail to write a valid JSON.\r\n" + path + ".tmp");
    }
    // This does nothing if there is no such file, so it works whether or not the failed save left
    // one.
    std::filesystem::remove(path + ".tmp");

    // JSON has no form for NaN. Even the plain save, which was allowed to overwrite, has to leave
    // "[1]" in place.
    json.writeDouble("n", NAN);
    EXPECT_NE(messageOf(service->saveJsonFileSafely(&json, path, true)), "");
    EXPECT_EQ(messageOf(service->saveJsonFile(&json, path, true)), "Fail to write a valid JSON.\r\n" + path);
    EXPECT_EQ(test::readFile(path), "[1]");
}

TEST_F(JsonService, SizedParseReadsPastAZeroByte) {
    COJson* parsed = nullptr;
    // The size of 15 is 7 + 1 + 7 bytes. Without it the string would end at the zero byte, and
    // {"a":1} alone would be valid.
    const std::string text("{\"a\":1}\0{\"b\":2}", 15);
    EXPECT_EQ(messageOf(service->parseJson(text.data(), text.size(), false, &parsed)), "Not a valid JSON.");
    delete parsed;
}

TEST_F(JsonService, LinksPlantedBesideTheFileAreNotFollowed) {
    const std::string victim = folder / "victim";
    test::writeFile(victim, "precious");
    std::filesystem::create_symlink(victim, path + ".tmp");
    ASSERT_EQ(service->saveJsonFileSafely(&json, path, true), 0);
    EXPECT_EQ(test::readFile(victim), "precious");
    // Had the link been kept and renamed, path would now be a link to the victim.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(test::readFile(path), json.obtainJsonString());

    std::filesystem::create_symlink(victim, path + ".lock");
    // A refused lock is still an object, with a null stream, and it goes back through
    // unlockJsonFile like a held one.
    STExclusiveFile* refused = service->lockJsonFile(path);
    EXPECT_EQ(refused->stream, nullptr);
    service->unlockJsonFile(refused);
    EXPECT_EQ(test::readFile(victim), "precious");

    // A lock file of its own is neither emptied nor written.
    std::filesystem::remove(path + ".lock");
    test::writeFile(path + ".lock", "left by a peer");
    STExclusiveFile* lock = service->lockJsonFile(path);
    EXPECT_NE(lock->stream, nullptr);
    service->unlockJsonFile(lock);
    EXPECT_EQ(test::readFile(path + ".lock"), "left by a peer");
}

TEST_F(JsonService, LockedOperationsNeedAHeldLock) {
    COJson* loaded = nullptr;
    // Without a lock the call fails before it gives a document, so loaded stays null, unlike after
    // a failed loadJsonFile.
    EXPECT_EQ(messageOf(service->loadLockedJsonFile(nullptr, path, &loaded)),
              "JSON File is not properly locked.\r\n" + path);
    EXPECT_EQ(loaded, nullptr);

    // The folder "no" is missing, so this lock was never held and does not count as one.
    STExclusiveFile* failed = service->lockJsonFile(folder / "no/file");
    EXPECT_EQ(messageOf(service->saveLockedJsonFile(failed, &json, path, true)),
              "JSON File is not properly locked.\r\n" + path);
    service->unlockJsonFile(failed);

    STExclusiveFile* lock = service->lockJsonFile(path);
    // One held lock serves several operations, here a save and then a load.
    EXPECT_EQ(service->saveLockedJsonFile(lock, &json, path, false), 0);
    EXPECT_EQ(service->loadLockedJsonFile(lock, path, &loaded), 0);
    EXPECT_EQ(test::own(loaded)->obtainJsonString(), json.obtainJsonString());
    service->unlockJsonFile(lock);
}

}  // namespace
