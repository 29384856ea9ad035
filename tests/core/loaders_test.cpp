#include <algorithm>
#include <cstdio>

#include <dlfcn.h>
#include <gmock/gmock.h>

#include <qz/core/libqz_loaders.h>

namespace {

TEST(Loaders, LoadsTheSystemsCurl) {
    qzUnloadCurlLibrary();
    ASSERT_TRUE(qzLoadCurlLibrary());
    EXPECT_TRUE(qzLoadCurlLibrary());
    void* module = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    dlclose(module);
    qzUnloadCurlLibrary();
}

TEST(Loaders, SQLiteWorksThroughThePointersUntilTheLastUnload) {
    EXPECT_FALSE(qzLoadSQLite3Library(nullptr));
    EXPECT_FALSE(qzLoadSQLite3Library("no-such-library.so"));
    ASSERT_TRUE(qzLoadSQLite3Library("libsqlite3.so.0"));
    EXPECT_TRUE(qzLoadSQLite3Library("only counted"));
    EXPECT_EQ(qzUnloadSQLite3Library(), 1);
    EXPECT_EQ(qzSQLite3mc_config, nullptr);
    EXPECT_EQ(qzSQLite3_user_add, nullptr);

    constexpr int kReadWrite = 2;
    constexpr int kRow = 100;
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(qzSQLite3_open_v2(":memory:", &database, kReadWrite, nullptr), 0);
    ASSERT_EQ(qzSQLite3_prepare_v2(database, "SELECT ? + 1", -1, &statement, nullptr), 0);
    qzSQLite3_bind_int(statement, 1, 41);
    ASSERT_EQ(qzSQLite3_step(statement), kRow);
    EXPECT_STREQ(reinterpret_cast<const char*>(qzSQLite3_column_text(statement, 0)), "42");
    qzSQLite3_finalize(statement);
    qzSQLite3_close(database);

    EXPECT_NE(qzUnloadSQLite3Library(), 0);
    EXPECT_FALSE(qzIsSQLite3LibraryLoaded());
    EXPECT_EQ(qzSQLite3_step, nullptr);
    EXPECT_EQ(qzUnloadSQLite3Library(), 0);
}

TEST(LoadersDeathTest, ApplinkFillsItsTableAndSilencesTheStreams) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        void** table = OPENSSL_Applink();
        std::FILE* errors = reinterpret_cast<std::FILE* (*)()>(table[3])();
        std::fputs("unheard", errors);
        std::fflush(errors);
        const bool isSound = reinterpret_cast<uintptr_t>(table[0]) == 22 && errors == stderr &&
                             std::count(table, table + 23, nullptr) == 0 && OPENSSL_Applink() == table;
        std::_Exit(isSound ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), testing::Eq(""));
}

}  // namespace
