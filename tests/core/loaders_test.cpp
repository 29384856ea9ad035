/*
 * Loads libcurl, SQLite and small test modules through the loaders, and checks how loads are
 * counted and when the function pointers are reset. The death tests cover paths and needed
 * libraries that turn out to be FIFOs, which must be refused rather than opened, because opening a
 * FIFO for reading waits for a writer. Each of those loads runs in a fresh process, since the
 * dynamic loader reads LD_LIBRARY_PATH at startup, and an alarm ends a load that hangs.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qz/core/libqz_loaders.h>

#include "support/files.h"

namespace {

TEST(Loaders, LoadsTheSystemsCurl) {
    qzUnloadCurlLibrary();
    ASSERT_TRUE(qzLoadCurlLibrary());
    EXPECT_TRUE(qzLoadCurlLibrary());
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so this proves
    // that the loader brought it in. The handle counts as a reference and needs its own dlclose.
    void* module = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    dlclose(module);
    qzUnloadCurlLibrary();
}

TEST(Loaders, SQLiteWorksThroughThePointersUntilTheLastUnload) {
    EXPECT_FALSE(qzLoadSQLite3Library(nullptr));
    EXPECT_FALSE(qzLoadSQLite3Library("no-such-library.so"));
    ASSERT_TRUE(qzLoadSQLite3Library("libsqlite3.so.0"));
    // While the library is loaded the name is not looked at: this one could not be loaded, yet the
    // call succeeds and adds one to the count. The two failed calls above added nothing.
    EXPECT_TRUE(qzLoadSQLite3Library("only counted"));
    EXPECT_EQ(qzUnloadSQLite3Library(), 1);
    // These two pointers stay null after a successful load, so a caller has to test them before
    // use.
    EXPECT_EQ(qzSQLite3mc_config, nullptr);
    EXPECT_EQ(qzSQLite3_user_add, nullptr);

    // The values of SQLITE_OPEN_READWRITE and SQLITE_ROW, written out because no SQLite header is
    // included.
    constexpr int kReadWrite = 2;
    constexpr int kRow = 100;
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    // One of the two loads has been undone by now, and the pointers must still work.
    ASSERT_EQ(qzSQLite3_open_v2(":memory:", &database, kReadWrite, nullptr), 0);
    ASSERT_EQ(qzSQLite3_prepare_v2(database, "SELECT ? + 1", -1, &statement, nullptr), 0);
    qzSQLite3_bind_int(statement, 1, 41);
    ASSERT_EQ(qzSQLite3_step(statement), kRow);
    // The text belongs to the statement and has to be read before the finalize below.
    EXPECT_STREQ(reinterpret_cast<const char*>(qzSQLite3_column_text(statement, 0)), "42");
    qzSQLite3_finalize(statement);
    qzSQLite3_close(database);

    EXPECT_NE(qzUnloadSQLite3Library(), 0);
    EXPECT_FALSE(qzIsSQLite3LibraryLoaded());
    EXPECT_EQ(qzSQLite3_step, nullptr);
    // With nothing loaded, a further unload returns 0 and does no harm to the count.
    EXPECT_EQ(qzUnloadSQLite3Library(), 0);
}

/// The system's own file of a library that it finds by name.
std::string fileOf(const char* name) {
    void* module = dlopen(name, RTLD_NOW);
    link_map* map = nullptr;
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return "";
    // Copied before dlclose, which may free the link map together with its name.
    std::string file = map->l_name;
    dlclose(module);
    return file;
}

TEST(LoadersDeathTest, APathThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // This style starts the test program anew for each death test and runs the test body again up
    // to that statement. The child therefore builds folders of its own but inherits the
    // environment that its parent had set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::TempDirectory folder;
    const std::string pipe = folder.path() + "/pipe.so";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory_symlink(pipe, folder.path() + "/link.so");
    // A link by itself is no reason to refuse: this one leads to a regular file and must load,
    // while link.so leads to the FIFO.
    std::filesystem::create_symlink(fileOf("libsqlite3.so.0"), folder.path() + "/sqlite.so");
    // The loader looks for a bare name first in subfolders for the processor's features.
    for (const char* subfolder : {"glibc-hwcaps/x86-64-v2", "glibc-hwcaps/x86-64-v3", "tls"}) {
        std::filesystem::create_directories(folder / subfolder);
        ASSERT_EQ(mkfifo((folder / subfolder + "/deeper.so").c_str(), 0600), 0);
    }

    // A bare name is looked for in LD_LIBRARY_PATH, which the loader reads when the process starts.
    setenv("LD_LIBRARY_PATH", folder.path().c_str(), 1);
    const std::pair<std::string, bool> cases[] = {{pipe, false},
                                                  {folder.path() + "/link.so", false},
                                                  {"pipe.so", false},
                                                  {"deeper.so", false},
                                                  {folder.path() + "/sqlite.so", true}};
    for (const auto& [path, loads] : cases) {
        const auto load = [&] {
            // SIGALRM ends the child after 30 seconds, so a load that waits on the FIFO fails the
            // test instead of blocking the run.
            alarm(30);
            // Exits with 0 if both answers fit. For a refused path the load gives false and the
            // unload 0; for sqlite.so the load gives true and the unload must give exactly 1, as
            // `loads` is compared as a number.
            std::_Exit(qzLoadSQLite3Library(path.c_str()) == loads && qzUnloadSQLite3Library() == loads ? 0 : 1);
        };
        EXPECT_EXIT(load(), testing::ExitedWithCode(0), "") << path;
    }
    unsetenv("LD_LIBRARY_PATH");
}

TEST(LoadersDeathTest, AModuleThatNeedsANonRegularFileIsRefusedWithoutWaiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string peer = std::filesystem::path(QZ_LOADER_PEER).filename();
    const test::TempDirectory beside, searched;
    // The module finds its peer beside it, through its run path, unless LD_LIBRARY_PATH holds one first.
    std::filesystem::copy_file(QZ_LOADER_MODULE, beside / "module.so");
    std::filesystem::copy_file(QZ_LOADER_PEER, beside / peer);
    const std::string pipeBeside = beside.path() + "/pipe";
    std::filesystem::create_directories(pipeBeside);
    std::filesystem::copy_file(QZ_LOADER_MODULE, pipeBeside + "/module.so");
    // Here the run path leads to a FIFO under the peer's name, next to an otherwise sound module.
    ASSERT_EQ(mkfifo((pipeBeside + "/" + peer).c_str(), 0600), 0);
    // One of the libraries that the system's libcurl needs, and that this process has not loaded.
    ASSERT_EQ(mkfifo((searched / "librtmp.so.1").c_str(), 0600), 0);
    // Modules whose libraries need the peer: the loader looks for it for the library that it meets
    // first, going level by level, and through the search paths of each library on the way.
    const auto place = [&](const char* module, std::initializer_list<const char*> needed,
                           std::initializer_list<const char*> pipes) {
        // Copies the module, puts the needed libraries beside it, and gives each library a
        // subfolder of its own name with a regular peer in it. The folders listed in `pipes` then
        // get a FIFO in place of the peer. The returned pointer keeps the folder object alive
        // while the cases use its paths.
        auto folder = std::make_unique<test::TempDirectory>();
        std::filesystem::copy_file(module, *folder / "module.so");
        for (const char* name : needed) {
            const std::string library = std::string("libloader_") + name + ".so";
            std::filesystem::copy_file(std::filesystem::path(QZ_LOADER_PEER).parent_path() / library,
                                       *folder / library);
            std::filesystem::create_directories(*folder / name);
            std::filesystem::copy_file(QZ_LOADER_PEER, *folder / name + "/" + peer);
        }
        for (const char* at : pipes) {
            const std::string pipe = *folder / at + "/" + peer;
            // Does nothing where no peer was placed, as with ".", and otherwise clears the name,
            // since mkfifo fails on an existing one.
            std::filesystem::remove(pipe);
            // ASSERT_EQ would not compile here: it returns without a value, and this lambda
            // returns a pointer.
            if (mkfifo(pipe.c_str(), 0600) != 0) ADD_FAILURE() << pipe;
        }
        return folder;
    };
    const auto pair = place(QZ_LOADER_PAIR, {"first", "second"}, {});
    const auto pairPipeFirst = place(QZ_LOADER_PAIR, {"first", "second"}, {"first"});
    const auto pairPipeSecond = place(QZ_LOADER_PAIR, {"first", "second"}, {"second"});
    const auto inheriting = place(QZ_LOADER_INHERITING, {"middle"}, {});
    // The FIFO lies beside the module while middle/ keeps a regular peer. The load must still be
    // refused, so the search has to cover the module's own folder too.
    const auto inheritingPipe = place(QZ_LOADER_INHERITING, {"middle"}, {"."});
    std::filesystem::copy_file(QZ_LOADER_PEER, *inheriting / peer);
    // A file of another class under the name of a needed library: the loader passes over it.
    const test::TempDirectory otherClass;
    std::filesystem::copy_file(QZ_LOADER_PEER, otherClass / "libloader_first.so");
    // Opening for reading and writing keeps the rest of the file; writing alone would truncate it.
    // Only the class byte of the ELF header changes.
    std::fstream(otherClass / "libloader_first.so", std::ios::in | std::ios::out | std::ios::binary)
        .seekp(EI_CLASS)
        .put(ELFCLASS32);
    // The loader puts this string where a search path says $PLATFORM, so the peer goes into a
    // folder of that name.
    const std::string processor = reinterpret_cast<const char*>(getauxval(AT_PLATFORM));
    const auto tokens = place(QZ_LOADER_TOKENS, {}, {});
    const auto tokensPipe = place(QZ_LOADER_TOKENS, {}, {});
    std::filesystem::create_directories(*tokens / processor);
    std::filesystem::copy_file(QZ_LOADER_PEER, *tokens / processor + "/" + peer);
    std::filesystem::create_directories(*tokensPipe / processor);
    ASSERT_EQ(mkfifo((*tokensPipe / processor + "/" + peer).c_str(), 0600), 0);

    // The inner lambda keeps its own copy of the path, as it runs long after the argument is gone.
    // The test modules hold no SQLite functions, yet some are expected to load: success means that
    // the library opened.
    const auto sqlite = [](std::string path) { return [path] { return qzLoadSQLite3Library(path.c_str()); }; };
    struct Case {
        std::string libraryPath;
        std::function<bool()> load;
        bool loads;
    };
    // Most loads come in pairs that differ in a FIFO. In the third case the module's own folder is
    // fine, but LD_LIBRARY_PATH is searched before the run path and offers the FIFO first.
    const Case cases[] = {
        {"", sqlite(beside.path() + "/module.so"), true},
        {"", sqlite(pipeBeside + "/module.so"), false},
        {pipeBeside, sqlite(beside.path() + "/module.so"), false},
        {"", [] { return qzLoadCurlLibrary(); }, true},
        {searched.path(), [] { return qzLoadCurlLibrary(); }, false},
        {"", sqlite(*pair / "module.so"), true},
        {"", sqlite(*pairPipeFirst / "module.so"), false},
        {"", sqlite(*pairPipeSecond / "module.so"), false},
        {"", sqlite(*inheriting / "module.so"), true},
        {"", sqlite(*inheritingPipe / "module.so"), false},
        {otherClass.path(), sqlite(*pair / "module.so"), true},
        {otherClass.path(), sqlite(*pairPipeFirst / "module.so"), false},
        {"", sqlite(*tokens / "module.so"), true},
        {"", sqlite(*tokensPipe / "module.so"), false},
    };
    for (const Case& one : cases) {
        const auto& [libraryPath, load, loads] = one;
        // The loader reads LD_LIBRARY_PATH when the process starts: the death test starts one.
        const auto run = [&] {
            alarm(30);
            // 2 and 3 keep the answer apart from 0 and 1, with which a process might exit without
            // getting this far.
            std::_Exit(load() ? 2 : 3);
        };
        // Set before the child starts and removed afterwards, so that the next case does not
        // inherit it.
        if (!libraryPath.empty()) setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        EXPECT_EXIT(run(), testing::ExitedWithCode(loads ? 2 : 3), "") << "case " << &one - cases;
        unsetenv("LD_LIBRARY_PATH");
    }
}

TEST(LoadersDeathTest, ApplinkFillsItsTableAndSilencesTheStreams) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        void** table = OPENSSL_Applink();
        std::FILE* errors = reinterpret_cast<std::FILE* (*)()>(table[3])();
        std::fputs("unheard", errors);
        std::fflush(errors);
        // Entry 0 holds the number of functions, 22, so the table has 23 entries and none may be
        // null. A second call must return the same table.
        const bool isSound = reinterpret_cast<uintptr_t>(table[0]) == 22 && errors == stderr &&
                             std::count(table, table + 23, nullptr) == 0 && OPENSSL_Applink() == table;
        std::_Exit(isSound ? 0 : 1);
    };
    // Eq("") is matched against the child's stderr: the text written above must not appear,
    // although `errors` is stderr itself. The child also keeps this silencing away from the test
    // process.
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), testing::Eq(""));
}

}  // namespace
