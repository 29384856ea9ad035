#include "support/files.h"

#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/process.h"
#include "support/services.h"

namespace {

using namespace test;
using namespace std::string_literals;
using QZ::FileStream::OpenType;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

struct Files : testing::Test {
    TempDirectory dir;
    std::unique_ptr<ICSFileService> files = own(app()->obtainCSFileServiceFactory()->create());
    std::unique_ptr<ICSFileStream> stream = own(app()->obtainCSFileStreamFactory()->create());
};

TEST_F(Files, PathArithmeticKnowsOnlyTheBackslash) {
    EXPECT_EQ(files->appendPathComponent("C:\\d\\", "\\a"), "C:\\d\\a");
    EXPECT_EQ(files->obtainLastPathComponent("C:\\a/d\\"), "a/d");
    EXPECT_EQ(files->obtainParentOfDirectory("C:\\a\\b\\"), "C:\\a");
    EXPECT_EQ(files->obtainFileBaseName("x\\a.tar.gz"), "a.tar");
}

TEST_F(Files, CreatesLongNonAsciiPathsAndReadsFileInfo) {
    const std::string deep = dir / std::string(200, 'a') + "/日本/" + std::string(200, 'b');
    ASSERT_EQ(files->createDirectory(withBackslashes(deep)), 0);
    writeFile(deep + "/é", "abc");
    run({"touch", "-d", "@86400", deep + "/é"});
    CODateTime created, written, accessed;
    uint64_t size = 0;
    ASSERT_EQ(files->obtainFileInfo(deep + "\\é", created, written, accessed, size, true), 0);
    EXPECT_EQ(written.formatDateTime(), "1970-01-02 00:00:00");
    EXPECT_EQ(size, 3U);
    EXPECT_EQ(files->listFiles(deep), Names{"é"});
    EXPECT_EQ(takeError(files->createDirectory(deep + "/é")).code, "9018");
}

TEST_F(Files, WalksNeverPassThroughLinksOrCopyOntoThemselves) {
    writeFile(dir / "outside/keep", "k");
    writeFile(dir / "tree/..\\outside\\keep", "x");
    fs::create_symlink(dir / "outside", dir / "tree/link");
    ASSERT_EQ(files->copyDirectory(dir / "tree", dir / "copy", false), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "copy/link"));
    EXPECT_EQ(takeError(files->copyDirectory(dir / "tree", dir / "tree/in", true)).code, "9013");
    EXPECT_EQ(takeError(files->copyFile(dir / "outside/keep", dir / "tree/link/keep", true)).code, "9015");
    EXPECT_EQ(files->removeDirectory(dir / "copy/link/", true), 0);
    EXPECT_EQ(files->removeDirectory(dir / "tree", true), 0);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(readFile(dir / "outside/keep"), "k");
}

TEST_F(Files, MovesAcrossFileSystemsAndRenamesCollisions) {
    const TempDirectory other("/dev/shm");
    writeFile(dir / "a.txt", "new");
    writeFile(dir / "d/b", "b");
    writeFile(other / "a.txt", "old");
    Names moved;
    EXPECT_EQ(takeError(files->moveFiles({dir / "a.txt", dir / "d", dir / "none"}, other.path(), moved)).code, "9017");
    EXPECT_EQ(moved, (Names{other.path() + "\\a (2).txt", other.path() + "\\d"}));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(files->moveFile(other / "d/b", dir / "b"), 0);
    EXPECT_EQ(readFile(dir / "b") + readFile(other / "a.txt") + readFile(other / "a (2).txt"), "boldnew");
}

TEST_F(Files, StreamHidesTheMarkAndKeepsZeroBytes) {
    writeFile(dir / "f", "\xEF\xBB\xBFx\0yz"s);
    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Read, true), 0);
    ASSERT_EQ(stream->seekReadPosition(2), 0);
    COBuffer* chunk = nullptr;
    EXPECT_EQ(stream->readBuffer(chunk, 1), 0);
    EXPECT_EQ(own(chunk)->view(), "y");
    std::string text;
    EXPECT_EQ(stream->readAll(text), 0);
    EXPECT_EQ(text, "x\0yz"s);
    EXPECT_EQ(stream->obtainFileSize(), 4U);
}

TEST_F(Files, TextModeTranslatesLineEndsAcrossBuffers) {
    const std::string text = std::string(32767, 'a') + "\nb\rc\r\n\r";
    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Write, false), 0);
    EXPECT_EQ(stream->write(text.data(), text.size()), 0);
    EXPECT_EQ(stream->closeFile(), 0);
    EXPECT_EQ(readFile(dir / "f").substr(32767), "\r\nb\rc\r\r\n\r");
    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Read, false), 0);
    std::stringbuf start;
    EXPECT_EQ(stream->getUntil(start, "\nb"), 0);
    EXPECT_EQ(stream->obtainReadPosition(), 32770);
    std::string all;
    EXPECT_EQ(stream->readAll(all), 0);
    EXPECT_TRUE(all == text);
}

TEST_F(Files, AFullDiskIsReported) {
    ASSERT_EQ(stream->openFile("/dev/full", OpenType::Write, true), 0);
    EXPECT_EQ(stream->put('x'), 0);
    EXPECT_EQ(takeError(stream->flush()).code, "9006");
    EXPECT_EQ(takeError(stream->closeFile()).code, "9006");
    EXPECT_EQ(stream->closeFile(), 0);
}

TEST(UserDefinedFilePath, OnlyAssignmentDropsALengthWithoutData) {
    const STUserDefinedFilePath bare("p", nullptr, 5);
    STUserDefinedFilePath other("p", "abcde", 5);
    EXPECT_TRUE(STUserDefinedFilePath(other) == other);
    EXPECT_FALSE(other == bare);
    other = bare;
    EXPECT_EQ(other.length, 0);
}

}  // namespace
