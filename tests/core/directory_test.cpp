/*
 * Lists a small folder tree through the directory functions and compares names and type values,
 * then passes them paths that are no folder.
 */
#include "core/directory.h"

#include <map>

#include <gtest/gtest.h>

#include "support/files.h"

namespace {

TEST(Directory, ReadsEveryEntryWithItsType) {
    const test::TempDirectory root;
    test::writeFile(root / "folder/größe", "");
    std::filesystem::create_directory_symlink(root.path(), root / "folder/link");
    std::filesystem::create_symlink("/dev/null", root / "folder/device");

    // The path goes in with backslashes, so opendir must turn them into slashes before the system
    // sees it.
    const directory::OpenDirectory folder(directory::opendir(test::withBackslashes(root / "folder").c_str()));
    std::map<std::string, int> types;
    while (const auto* entry = directory::readdir(folder.get())) {
        types[{entry->d_name, entry->d_namlen}] = entry->d_type;
    }

    // Links report their target's type: the one to a folder gives 0x4000, the one to /dev/null
    // 0x2000.
    EXPECT_EQ(types, (std::map<std::string, int>{
                         {".", 0x4000}, {"..", 0x4000}, {"größe", 0x8000}, {"link", 0x4000}, {"device", 0x2000}}));
    EXPECT_EQ(directory::readdir(folder.get()), nullptr);
}

TEST(Directory, OpensNothingButFolders) {
    for (const char* path : {"", "/dev/null", "no-such-folder"}) {
        // Cleared so that a value left by the previous path cannot satisfy the check. /dev/null
        // exists, yet it must give ENOENT too.
        errno = 0;
        EXPECT_EQ(directory::opendir(path), nullptr);
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_EQ(directory::closedir(nullptr), -1);
}

}  // namespace
