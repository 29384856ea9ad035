#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/files.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using namespace test;
using namespace std::string_literals;
using QZ::FileStream::OpenType;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

struct Archive : testing::Test {
    Archive() {
        writeFile(dir / "d/日本語のファイルの名前", "\xEF\xBB\xBFx");
        writeFile(dir / "d/sub/y", std::string(700'001, 'y'));
    }

    ICSFileStream* open(OpenType type) {
        stream->closeFile();
        EXPECT_EQ(stream->openFile(path, type, true), 0);
        return stream.get();
    }

    TempDirectory dir;
    std::string path = dir / "a.tar";
    std::unique_ptr<ICSArchiveService> tar = own(app()->obtainCSArchiveServiceFactory()->create());
    std::unique_ptr<ICSFileStream> stream = own(app()->obtainCSFileStreamFactory()->create());
};

TEST_F(Archive, GnuTarExtractsOurs) {
    fs::create_symlink(dir / "d", dir / "d/loop");
    ASSERT_EQ(tar->addDirectory(open(OpenType::Write), dir / "d", "top", {}), 0);
    Names names;
    tar->listDirectories(open(OpenType::Read), names);
    EXPECT_EQ(names, (Names{"top", "top\\sub"}));
    ASSERT_EQ(run({"tar", "xf", path, "-C", dir.path()}).exitCode, 0);
    EXPECT_EQ(run({"diff", "-r", "-x", "loop", dir / "d", dir / "top"}).exitCode, 0);
}

TEST_F(Archive, ExtractsGnuTarsExceptLinks) {
    fs::create_symlink("/etc", dir / "d/link");
    run({"tar", "--format=ustar", "-cf", path, "-C", dir.path(), "d"});
    EXPECT_TRUE(tar->isValidTar(open(OpenType::Read)));
    ASSERT_EQ(tar->extractAll(stream.get(), dir / "out"), 0);
    EXPECT_EQ(run({"diff", "-r", "-x", "link", dir / "d", dir / "out/d"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "out/d/link"));
    EXPECT_EQ(tar->extractDirectory(stream.get(), "D\\sub\\", dir / "part", true, ""), 0);
    EXPECT_EQ(tar->extractFile(stream.get(), "d\\sub\\y", dir / "part", "z"), 0);
    EXPECT_TRUE(readFile(dir / "part/sub/y") == readFile(dir / "part/z"));
}

TEST_F(Archive, NothingLandsOutsideTheDestination) {
    fs::create_directories(dir / "out");
    fs::create_symlink(dir.path(), dir / "out/link");
    for (const std::string& name : Names{"../evil", "..\\evil", dir / "evil", "link/evil"}) {
        writeFile(path, name + std::string(512 - name.size(), '\0'));
        takeError(tar->extractAll(open(OpenType::Read), dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "evil")) << name;
    }
}

TEST_F(Archive, RefusesWhatDoesNotFit) {
    EXPECT_NE(tar->addFile(open(OpenType::Write), dir / "d/sub/y", std::string(100, 'n'), {}), 0);
    fs::resize_file(dir / "d/sub/y", 8ULL << 30);
    EXPECT_NE(tar->addFile(stream.get(), dir / "d/sub/y", "", {}), 0);
    const auto shrink = "/sys/devices/system/cpu/online";  // Holds less than its size says.
    EXPECT_NE(tar->addFile(stream.get(), shrink, "", {}), 0);
}

TEST_F(Archive, ASizeBeyondTheArchiveIsAnErrorForEveryReader) {
    const auto header = [](const std::string& name, const std::string& size) {
        return std::string(512, '\0').replace(0, name.size(), name).replace(124, size.size(), size);
    };
    for (const std::string& size : Names{"1001", "777777777777", std::string(12, '\xFF')}) {
        writeFile(path, header("d/good", "0") + header("d/bad", size) + std::string(512, 'x'));
        Names names;
        EXPECT_NE(tar->listFiles(open(OpenType::Read), names), 0);
        EXPECT_NE(tar->listDirectories(stream.get(), names), 0);
        EXPECT_EQ(names, Names{"d\\good"});
        EXPECT_NE(tar->extractAll(stream.get(), dir.path()), 0);
        EXPECT_NE(tar->extractDirectory(stream.get(), "d", dir / "d", false, ""), 0);
        EXPECT_NE(tar->extractFile(stream.get(), "d\\bad", dir / "d", ""), 0);
        EXPECT_EQ(takeError(tar->extractFile(stream.get(), "later", dir / "d", "")).message,
                  "Can't find specified file in tar");
        EXPECT_FALSE(fs::exists(dir / "d/bad"));
    }
}

TEST_F(Archive, WritesTheHeaderByteForByte) {
    writeFile(dir / "a.txt", "hello");
    ASSERT_EQ(tar->addFile(open(OpenType::Write), dir / "a.txt", "", {}), 0);
    ASSERT_EQ(stream->closeFile(), 0);
    std::string expected(1024, '\0');
    const std::pair<size_t, std::string> fields[] = {{0, "a.txt"}, {100, "644"},   {124, "5"},    {148, "3041\0   "s},
                                                     {156, "0"},   {257, "ustar"}, {512, "hello"}};
    for (const auto& [offset, text] : fields) expected.replace(offset, text.size(), text);
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(Archive, AFilterLeavesOutFilesAndWholeFolders) {
    writeFile(dir / "d/skip/below", "");
    writeFile(dir / "d/sub/skip", "");
    const auto keeps = [](const std::string& onDisk) { return !onDisk.ends_with("skip"); };
    ASSERT_EQ(tar->addDirectory(open(OpenType::Write), dir / "d", "", keeps), 0);
    ASSERT_EQ(tar->addFile(stream.get(), dir / "d/sub/skip", "", keeps), 0);
    Names names;
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(tar->listDirectories(stream.get(), names), 0);
    EXPECT_EQ(names, (Names{"d\\日本語のファイルの名前", "d\\sub\\y", "d", "d\\sub"}));
}

}  // namespace
