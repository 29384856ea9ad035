/*
 * Checks the key-value store against LevelDB and the file system: reads and scans, iterators that
 * outlive their database, locking, damage and repair. The fixture opens a new store with four
 * short keys in a temporary directory; many tests then close it, change its files and open it
 * again. The flags of open say whether to create a missing store and whether to repair one that
 * does not open. A repaired store comes back empty, so whether the key `a` still has its value
 * tells a test if repair replaced the store or left it alone.
 */
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>

#include <gmock/gmock.h>
#include <leveldb/db.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <qz/storage/ics_key_value_store.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/services.h"

namespace {

using namespace std::string_literals;
using namespace testing;

class KeyValueStore : public Test {
protected:
    void SetUp() override {
        ASSERT_EQ(store->open(path, true, false), 0);
        // Put out of order, while scans return a, ab, abc, b. A value is its key plus `!`, so it
        // names its key in the results.
        for (const std::string key : {"b", "abc", "a", "ab"}) ASSERT_EQ(store->putString(key, key + "!"), 0);
    }

    static std::unique_ptr<ICSKeyValueStore> create() {
        return test::own(test::app()->obtainCSKeyValueStoreFactory()->create());
    }

    /// The value, or else the error's message.
    std::string get(const std::string& key) {
        COBuffer value;
        const int error = store->get(key, value);
        return error ? test::takeError(error).message : value.toString();
    }

    // Serves prefixScan and rangeScan alike: `scan` points to the member function, and `bounds` is
    // the one prefix or the two ends, passed on ahead of the callback. The store must be open,
    // since createIterator returns null on a closed one.
    template <class Scan, class... Bounds>
    std::vector<std::string> values(Scan scan, Bounds... bounds) {
        std::vector<std::string> seen;
        STKeyValueIterator* iterator = store->createIterator();
        (*store.*scan)(iterator, bounds..., [&](auto&, const COBuffer& value) { seen.push_back(value.toString()); });
        store->releaseIterator(iterator);
        return seen;
    }

    // Members are destroyed in reverse, so the store goes before the directory it lives in.
    test::TempDirectory dir;
    std::string path = dir / "store";
    std::unique_ptr<ICSKeyValueStore> store = create();
};

TEST_F(KeyValueStore, AppendsWhatWasPutAndReportsWhatIsMissing) {
    COBuffer value("x", 1);
    EXPECT_EQ(store->get("a", value), 0);
    // get appends to the buffer it is given: `x` and the stored `a!` make `xa!`.
    EXPECT_EQ(value.view(), "xa!");
    EXPECT_EQ(store->put("a", COBuffer()), 0);
    EXPECT_EQ(get("a"), "");
    EXPECT_EQ(store->remove("a"), 0);
    // Removing a key that is already gone succeeds as well.
    EXPECT_EQ(store->remove("a"), 0);
    EXPECT_EQ(get("a"), "no data found in key value store for key: a");
    store->close();
    EXPECT_EQ(get("b"), "key value store is not opened: " + path);
}

TEST_F(KeyValueStore, ScansCompareUnsignedBytes) {
    constexpr auto prefix = &ICSKeyValueStore::prefixScan;
    constexpr auto range = &ICSKeyValueStore::rangeScan;
    EXPECT_THAT(values(prefix, "ab"), ElementsAre("ab!", "abc!"));
    EXPECT_THAT(values(prefix, ""), SizeIs(4));
    // A range includes its end, hence `b!`. With the start behind the end, as in the next check,
    // it is empty.
    EXPECT_THAT(values(range, "ab", "b"), ElementsAre("ab!", "abc!", "b!"));
    EXPECT_THAT(values(range, "b", "a"), IsEmpty());

    // Keys may hold a zero byte, so lengths count and not terminators. The key 0xff sorts last
    // only when bytes compare as unsigned; as a signed char it would be -1 and come before `k`.
    store->putString("k\0a"s, "1");
    store->putString("k\0b"s, "");
    store->putString("\xff", "3");
    EXPECT_THAT(values(prefix, "k\0a"s), ElementsAre("1"));
    EXPECT_THAT(values(range, "k", "\xff"), ElementsAre("1", "", "3"));
}

TEST_F(KeyValueStore, IteratorsAreHarmlessOffAnEntryAndAfterClosing) {
    STKeyValueIterator* iterator = store->createIterator();
    COBuffer value;
    // A new iterator stands on no entry until it is seeked, so moving it does nothing and
    // obtainValue returns false. A null iterator is accepted too.
    store->next(iterator);
    store->prev(nullptr);
    EXPECT_FALSE(store->obtainValue(iterator, value));

    store->seekToLast(iterator);
    // One back from the last key `b` is `abc`; below, one on from the first key `a` is `ab`.
    store->prev(iterator);
    EXPECT_EQ(store->obtainKey(iterator), "abc");
    store->seekToFirst(iterator);
    store->next(iterator);
    EXPECT_TRUE(store->obtainValue(iterator, value));
    EXPECT_EQ(value.view(), "ab!");

    // The callback closes the store in the middle of its own scan. The iterator stays a handle
    // that may be used and must be released, but it does not become valid again when the store is
    // reopened.
    store->prefixScan(iterator, "", [&](auto&, auto&) { store->close(); });
    EXPECT_EQ(store->createIterator(), nullptr);
    ASSERT_EQ(store->open(path, false, false), 0);
    store->seekToFirst(iterator);
    EXPECT_FALSE(store->isIteratorValid(iterator));
    store->releaseIterator(iterator);
}

TEST_F(KeyValueStore, ASecondOpenAndDeletingTheObjectBothClose) {
    // The same store under another spelling, opened by the object that already has it open.
    // Without closing first, it would run into its own lock.
    ASSERT_EQ(store->open(test::withBackslashes(path), false, false), 0);
    // Left unreleased, so deleting the object has to cope with an iterator that still exists.
    store->createIterator();
    // The assignment destroys the old object, and the open that follows succeeds only if that gave
    // up the lock.
    store = create();
    ASSERT_EQ(store->open(path, false, false), 0);
    EXPECT_EQ(get("a"), "a!");

    store->close();
    EXPECT_EQ(store->deleteStore(path), 0);
    EXPECT_THAT(test::takeError(store->open(path, false, false)).message, HasSubstr("does not exist"));
}

TEST_F(KeyValueStore, OneStoreIsOpenOnceWhateverItsSpelling) {
    // The target is relative to the link's own folder, so `link` leads to the store.
    std::filesystem::create_directory_symlink("store", dir / "link");
    const auto other = create();
    for (const std::string& spelling : {path + "/", dir / "./store", dir.path() + "//store", dir / "link"}) {
        // A held lock must stay an error with repair on as well, or repair would replace a store
        // that is in use.
        for (const bool repair : {false, true}) {
            EXPECT_THAT(test::takeError(other->open(spelling, true, repair)).message,
                        AnyOf(StartsWith("IO error: lock"), StartsWith("io error: lock")))
                << spelling;
        }
        EXPECT_THAT(test::takeError(other->deleteStore(spelling)).message, HasSubstr("already held")) << spelling;
    }
    EXPECT_EQ(get("a"), "a!");

    // Now the other way round: `other` holds the store through the link, and deleting it by its
    // real path fails until `other` closes.
    store->close();
    ASSERT_EQ(other->open(dir / "link", false, false), 0);
    EXPECT_NE(store->deleteStore(path), 0);
    other->close();
    EXPECT_EQ(store->deleteStore(path + "/"), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(KeyValueStore, DamageOnDiskIsAnErrorAndNoValue) {
    // Digits in no order, which the compression leaves as they are.
    std::mt19937 random(29);
    std::vector<std::string> values(200);
    for (size_t i = 0; i < values.size(); ++i) {
        for (int j = 0; j < 1000; ++j) values[i] += static_cast<char>('0' + random() % 10);
        // The keys run from k1000 to k1199. Being of one length, they sort in numeric order, and a
        // key's number less 1000 is its index in `values`.
        ASSERT_EQ(store->putString("k" + std::to_string(1000 + i), values[i]), 0);
    }
    // Opening again turns the log into a table.
    ASSERT_EQ(store->open(path, false, false), 0);
    store->close();
    std::string table;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.path().extension() == ".ldb") table = entry.path();
    }
    std::string bytes = test::readFile(table);
    const size_t at = bytes.find(values[100]);
    // Finding the value as plain text proves that this is the right table and that it was stored
    // uncompressed.
    ASSERT_NE(at, std::string::npos);
    // Flipping the lowest bit turns a digit into its neighbour, such as 4 into 5. The value still
    // looks sound, so only the block's checksum can tell.
    bytes[at + 500] ^= 1;
    test::writeFile(table, bytes);

    ASSERT_EQ(store->open(path, false, false), 0);
    // k1100 holds values[100], the damaged one. LevelDB checks the checksums of blocks on reading
    // only if it is asked to.
    EXPECT_THAT(get("k1100"), HasSubstr("Corruption"));
    const test::LogCapture log;
    std::vector<std::string> seen;
    STKeyValueIterator* iterator = store->createIterator();
    store->prefixScan(iterator, "k", [&](const std::string& key, const COBuffer& value) {
        seen.push_back(key);
        EXPECT_EQ(value.toString(), values.at(std::stoul(key.substr(1)) - 1000)) << key;
    });
    // The scan ends at the damaged block, and the iterator stays off it.
    EXPECT_THAT(seen, AllOf(Not(IsEmpty()), Each(Lt("k1100"))));
    EXPECT_THAT(log.messages(), Contains(HasSubstr("Corruption")));
    // Even seeking to the first entry, which is undamaged, does not make this iterator valid
    // again.
    store->seekToFirst(iterator);
    EXPECT_FALSE(store->isIteratorValid(iterator));
    store->releaseIterator(iterator);
}

TEST_F(KeyValueStore, APipeAmongTheStoresFilesIsRefusedAtOnce) {
    store->close();
    std::filesystem::remove(path + "/CURRENT");
    // Opening a pipe to read blocks until someone writes, so a store that simply opened CURRENT
    // would hang here.
    ASSERT_EQ(::mkfifo((path + "/CURRENT").c_str(), 0600), 0);
    EXPECT_THAT(test::takeError(store->open(path, false, false)).message, HasSubstr("not a regular file"));
    // Repair puts a new store in place of the refused one, which is why `a` is gone.
    ASSERT_EQ(store->open(path, false, true), 0);
    EXPECT_THAT(get("a"), StartsWith("no data found"));

    // The old log is moved aside first, unless something keeps that name; then it is opened for writing.
    ASSERT_EQ(store->putString("a", "1"), 0);
    store->close();
    std::filesystem::remove(path + "/LOG");
    ASSERT_EQ(::mkfifo((path + "/LOG").c_str(), 0600), 0);
    std::filesystem::remove(path + "/LOG.old");
    // With something inside it, the folder can be neither replaced by a rename nor cleared by a
    // plain remove, so LOG keeps its name.
    std::filesystem::create_directories(path + "/LOG.old/kept");
    EXPECT_THAT(test::takeError(store->open(path, false, false)).message, HasSubstr("not a regular file"));
    ASSERT_EQ(store->open(path, false, true), 0);
    EXPECT_THAT(get("a"), StartsWith("no data found"));

    // LevelDB reads CURRENT whole into memory, however large it is.
    store->close();
    // 1 << 36 is 64 GiB. The file is extended as a hole, which takes no disk space where the file
    // system supports that, but reading it whole would take that much memory.
    std::filesystem::resize_file(path + "/CURRENT", uint64_t{1} << 36);
    EXPECT_THAT(test::takeError(store->open(path, false, false)).message, HasSubstr("Corruption"));
    ASSERT_EQ(store->open(path, false, true), 0);

    // LevelDB opens whatever CURRENT names, wherever that is.
    store->close();
    ASSERT_EQ(::mkfifo((dir / "elsewhere").c_str(), 0600), 0);
    // CURRENT holds the name of the manifest and a newline. From inside the store, `../elsewhere`
    // is the pipe next to it.
    test::writeFile(path + "/CURRENT", "../elsewhere\n");
    EXPECT_THAT(test::takeError(store->open(path, false, false)).message, HasSubstr("not a regular file"));
    ASSERT_EQ(store->open(path, false, true), 0);
    EXPECT_THAT(get("a"), StartsWith("no data found"));
}

TEST_F(KeyValueStore, LevelDbItselfReadsTheStoreAndKeepsToItsLock) {
    // Enough to fill tables as well as the log.
    const std::string value(1'000, 'v');
    // About 10 MB in all, against LevelDB's default write buffer of 4 MB.
    for (int index = 0; index < 10'000; ++index) ASSERT_EQ(store->putString("k" + std::to_string(index), value), 0);
    const auto openBare = [&](std::unique_ptr<leveldb::DB>& database) {
        leveldb::DB* opened = nullptr;
        const leveldb::Status status = leveldb::DB::Open({}, path, &opened);
        // A failed open leaves a null pointer, so `database` is then empty and holds no lock.
        database.reset(opened);
        return status;
    };
    std::unique_ptr<leveldb::DB> bare;
    EXPECT_THAT(openBare(bare).ToString(), HasSubstr("lock"));

    store->close();
    ASSERT_TRUE(openBare(bare).ok());
    std::string found;
    ASSERT_TRUE(bare->Get({}, "k9999", &found).ok());
    EXPECT_EQ(found, value);
    ASSERT_TRUE(bare->Put({}, "written by LevelDB", "1").ok());
    // The lock works in the other direction too: while plain LevelDB has the store open, the
    // service cannot open it.
    EXPECT_NE(store->open(path, false, false), 0);
    bare.reset();
    ASSERT_EQ(store->open(path, false, false), 0);
    EXPECT_EQ(get("written by LevelDB"), "1");
    EXPECT_EQ(get("k0"), value);
}

TEST_F(KeyValueStore, NoNameInTheStoreLeadsOutOrWaits) {
    const std::string outside = dir / "outside";
    const std::string empty = dir / "empty";
    // Each family of names that LevelDB writes, reads or locks; the numbered ones as far as it could go.
    const auto namesOf = [](const std::string& family) {
        // A family without a `%` is one fixed name. The others give 15 names each: `%06d.log`
        // gives 000001.log to 000015.log.
        if (family.find('%') == std::string::npos) return std::vector{family};
        std::vector<std::string> names;
        for (int number = 1; number < 16; ++number) {
            std::array<char, 32> name{};
            std::snprintf(name.data(), name.size(), family.c_str(), number);
            names.emplace_back(name.data());
        }
        return names;
    };
    const auto plant = [&](const std::string& folder, const std::string& family, bool isPipe) {
        for (const std::string& name : namesOf(family)) {
            const std::string planted = folder + "/" + name;
            // A numbered file that is there is in use; a fixed name is replaced.
            if (name != family && std::filesystem::exists(planted)) continue;
            // Clears a fixed name such as LOCK or CURRENT, which would otherwise be in the way of
            // the pipe or link.
            std::filesystem::remove(planted);
            if (isPipe) {
                ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
            } else {
                // The link names a file outside the store. Anything written through it would
                // change that file's text, which is compared after each step; a pipe opened
                // without care would hang the test instead.
                std::filesystem::create_symlink(outside, planted);
            }
        }
    };

    store->close();
    for (const std::string family : {"%06d.dbtmp", "MANIFEST-%06d", "%06d.log", "%06d.ldb", "LOCK", "CURRENT", "LOG"}) {
        for (const bool isPipe : {false, true}) {
            SCOPED_TRACE(family + (isPipe ? " as pipes" : " as links"));
            test::writeFile(outside, "someone's");
            // A store made once, with an entry that its reopening moves into a table, and an empty folder.
            std::filesystem::remove_all(path);
            ASSERT_EQ(store->open(path, true, false), 0);
            ASSERT_EQ(store->putString("a", "1"), 0);
            store->close();
            std::filesystem::remove_all(empty);
            std::filesystem::create_directory(empty);
            plant(path, family, isPipe);
            plant(empty, family, isPipe);

            // Without its info log a store still opens, and a new one writes no table.
            const int reopened = store->open(path, false, false);
            // One family is planted at a time, and each must make the reopening fail, except for
            // LOG.
            EXPECT_TRUE(reopened != 0 || family == "LOG");
            store->close();
            EXPECT_TRUE(store->open(empty, true, false) != 0 || family == "LOG" || family == "%06d.ldb");
            store->close();
            EXPECT_EQ(test::readFile(outside), "someone's");

            // Repair, where it is tried, removes what stood in the store, never what it named.
            if (store->open(path, false, true) == 0) {
                EXPECT_EQ(store->putString("b", "2"), 0);
            }
            store->close();
            EXPECT_EQ(test::readFile(outside), "someone's");
        }
    }

    // The info log is opened in place when a folder keeps the old one from being moved aside.
    std::filesystem::remove_all(path);
    ASSERT_EQ(store->open(path, true, false), 0);
    ASSERT_EQ(store->putString("b", "2"), 0);
    store->close();
    std::filesystem::remove(path + "/LOG");
    std::filesystem::remove_all(path + "/LOG.old");
    std::filesystem::create_directories(path + "/LOG.old/kept");
    std::filesystem::create_symlink(outside, path + "/LOG");
    // The store opens although LOG is a link to the file outside, and the last check shows that no
    // log line was written through it.
    ASSERT_EQ(store->open(path, false, false), 0);
    EXPECT_EQ(get("b"), "2");
    store->close();
    EXPECT_EQ(test::readFile(outside), "someone's");
}

TEST_F(KeyValueStore, RepairReplacesADamagedStore) {
    store->close();
    // LevelDB expects CURRENT to end in a newline, so this text counts as corruption.
    test::writeFile(path + "/CURRENT", "damaged");
    const test::LogCapture log;
    ASSERT_EQ(store->open(path, false, true), 0);
    EXPECT_THAT(get("a"), StartsWith("no data found"));
    EXPECT_THAT(log.messages(), IsSupersetOf({StartsWith("key_value_store_leveldb:open:1:" + path),
                                              StartsWith("key_value_store_leveldb:open:2:")}));
}

TEST_F(KeyValueStore, RepairDoesNotTakeAWordInThePathForALock) {
    // The path holds both `Lock` and `lock`. An error that quotes it would pass for a held lock if
    // the whole message were searched for the word, and repair would then be refused.
    const std::string blocks = dir / "Lock/blocks";
    std::filesystem::create_directories(blocks);
    // Reading a folder as a file is an I/O error that quotes the path.
    std::filesystem::create_directory_symlink(".", blocks + "/CURRENT");
    EXPECT_THAT(test::takeError(store->open(blocks, true, false)).message, StartsWith("IO error: " + blocks));
    ASSERT_EQ(store->open(blocks, true, true), 0);

    // This time the store really is held, by the object opened just above, and the same call with
    // repair has to fail.
    EXPECT_THAT(test::takeError(create()->open(test::withBackslashes(blocks), true, true)).message,
                StartsWith("io error: lock"));
}

TEST_F(KeyValueStore, RepairReplacesAPlainFile) {
    test::writeFile(dir / "file", "no store");
    // A file in the store's place is an error even when creating is allowed; only repair puts a
    // store there.
    EXPECT_NE(store->open(dir / "file", true, false), 0);
    EXPECT_EQ(store->open(dir / "file", false, true), 0);
}

TEST_F(KeyValueStore, RepairThroughLinksRepairsTheStoreTheyLeadTo) {
    store->close();
    test::writeFile(path + "/CURRENT", "damaged");
    std::filesystem::create_directory_symlink("store", dir / "link");
    // `second link` leads to `link`, which leads to `store`.
    std::filesystem::create_symlink(dir / "link", dir / "second link");

    ASSERT_EQ(store->open(dir / "second link", false, true), 0);
    ASSERT_EQ(store->putString("new", "1"), 0);
    store->close();
    // Both links are as they were and the new entry is found under the real path, so repair worked
    // on the folder at the end of the chain.
    EXPECT_EQ(std::filesystem::read_symlink(dir / "second link"), dir / "link");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link"), "store");
    ASSERT_EQ(store->open(path, false, false), 0);
    EXPECT_EQ(get("new"), "1");
    EXPECT_THAT(get("a"), StartsWith("no data found"));
}

TEST_F(KeyValueStore, RepairReplacesALinkToAFileAndKeepsTheFile) {
    for (const bool createIfMissing : {true, false}) {
        test::writeFile(dir / "document", "someone's");
        // Clears the folder that the round before left under this name; in the first round there
        // is nothing to remove.
        std::filesystem::remove_all(dir / "link");
        std::filesystem::create_symlink("document", dir / "link");
        ASSERT_EQ(store->open(dir / "link", createIfMissing, true), 0);
        ASSERT_EQ(store->putString("new", "1"), 0);
        store->close();
        EXPECT_EQ(test::readFile(dir / "document"), "someone's");
        // symlink_status does not follow links, so this holds only if the link itself has become a
        // real folder. A link to a folder is followed by repair, as above, but a link to a file is
        // replaced.
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(dir / "link")));
        ASSERT_EQ(store->open(dir / "link", false, false), 0);
        EXPECT_EQ(get("new"), "1");
        store->close();
    }
}

TEST_F(KeyValueStore, RepairThroughALinkLoopFailsAndKeepsTheLinks) {
    std::filesystem::create_symlink("b", dir / "a");
    std::filesystem::create_symlink("a", dir / "b");
    // `a` and `b` name each other, so there is no place where a store could be created or
    // repaired.
    EXPECT_NE(store->open(dir / "a", true, true), 0);
    EXPECT_EQ(std::filesystem::read_symlink(dir / "a"), "b");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "b"), "a");
}

TEST_F(KeyValueStore, AnEmptyPathIsRefused) {
    const test::LogCapture log;
    // The second entry is the Windows prefix for long paths with no path behind it.
    for (const std::string empty : {"", R"(\\?\)"}) {
        EXPECT_NE(store->open(empty, true, true), 0);
        EXPECT_NE(store->deleteStore(empty), 0);
    }
    // The entry marked `:open:1:` is what the repair of a damaged store logs. Its absence shows
    // that the path was refused before any repair.
    EXPECT_THAT(log.messages(), Each(Not(HasSubstr(":open:1:"))));
    // The store that was open before is closed now, even though the new path was refused.
    EXPECT_THAT(get("a"), StartsWith("key value store is not opened: "));
}

TEST_F(KeyValueStore, RepairSparesAStoreThatIsLockedOrShortOfDescriptors) {
    EXPECT_THAT(test::takeError(create()->open(path, true, true)).message, StartsWith("io error: lock"));
    store->close();
    // Reopening moves the entries into a table and reads it, while the sanitizers, which check each
    // kind of object once, still have descriptors to check it with.
    ASSERT_EQ(store->open(path, false, false), 0);
    ASSERT_EQ(get("a"), "a!");
    store->close();

    // Each further descriptor lets the opening fail at a later file.
    rlimit original{};
    getrlimit(RLIMIT_NOFILE, &original);
    int error = 1;
    // A limit of 3 leaves room for descriptors 0 to 2 alone. It grows by one a round until the
    // store opens, or stops at 64, where the last check would fail.
    for (rlimit limit{3, original.rlim_max}; error != 0 && limit.rlim_cur < 64; ++limit.rlim_cur) {
        setrlimit(RLIMIT_NOFILE, &limit);
        error = store->open(path, false, true);
        // Restored at once, so that the rest of the process can open files between the attempts.
        setrlimit(RLIMIT_NOFILE, &original);
    }
    // Had any failed attempt been taken for damage, repair would have replaced the store and `a`
    // would be gone.
    EXPECT_EQ(get("a"), "a!");
}

}  // namespace
