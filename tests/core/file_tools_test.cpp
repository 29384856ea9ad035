/*
 * Exercises the file functions against real files, FIFOs and locks in temporary folders. Path
 * tests convert between UTF-8 and UTF-16 and then open what they converted. Stream tests look at
 * opening and closing where a plain call would block or raise a signal. Lock tests start a second
 * holder on another thread and use a short timeout to show that it waits until the first one
 * closes.
 */
#include <future>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <qz/core/libqz_tools_file.h>

#include "support/files.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;

TEST(FileTools, WideStringsHoldUtf16) {
    // U+1F600 becomes two units, D83D and DE00, although wchar_t could hold it whole on Linux. The
    // stray byte FF becomes U+FFFD.
    EXPECT_EQ(qzStringToWideString("é😀\xFF"), L"\xE9\xD83D\xDE00\xFFFD");
    // The way back takes a surrogate pair as well as one whole wchar_t; the lone D800 becomes
    // U+FFFD.
    EXPECT_EQ(qzWideStringToString(L"\xD83D\xDE00😀\xD800"), "😀😀\uFFFD");
}

TEST(FileTools, LongPathsGetThePrefixOnceAndStillOpen) {
    // The prefix starts at 248 characters, counted after the path is normalized: "/a/../" and 246
    // letters shrink to 247 and stay bare, while a slash and 247 letters make 248.
    const std::wstring name(247, L'n');
    EXPECT_EQ(qzObtainExtendedFilePath(L"/a/../" + name.substr(1)), L"\\" + name.substr(1));
    EXPECT_EQ(qzObtainExtendedFilePath(L"/" + name), LR"(\\?\\)" + name);
    EXPECT_EQ(qzObtainExtendedFilePath(LR"(\\?\\)" + name), LR"(\\?\\)" + name);
    EXPECT_EQ(qzObtainExtendedFilePath(LR"(\\server\)" + name), LR"(\\?\UNC\server\)" + name);

    const test::TempDirectory folder;
    // A name of 250 bytes is still legal for the file system, but the whole path is long enough
    // for the prefix, which qzOpenFile has to take off again.
    const std::string path = folder / std::string(250, 'n');
    EXPECT_TRUE(
        qzCloseFile(qzOpenFile(qzWideStringToString(qzObtainExtendedFilePath(qzStringToWideString(path))), "w")));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(qzOpenFile(path, ""), nullptr);
}

TEST(FileTools, StreamsOfAFifoDoNotWaitForItsOtherEnd) {
    const test::TempDirectory folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(test::run({"mkfifo", fifo}).exitCode, 0);
    // Without a writer, it is at its end; without a reader, it does not open for writing.
    std::FILE* stream = qzOpenFile(fifo, "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), EOF);
    EXPECT_TRUE(qzCloseFile(stream));
    EXPECT_EQ(qzOpenFile(fifo, "wb"), nullptr);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(qzOpenFileExclusive(fifo, "w").stream, nullptr);

    // "r+" does not create a file, so this must run while the file is still missing.
    EXPECT_EQ(qzOpenFile(folder / "file", "r+"), nullptr);
    // The order matters: "wx" needs the file absent and creates it for "r+"; "ab" appends, and
    // "w+b" empties the file, so its own text is all that remains.
    for (const char* mode : {"wx", "r+", "ab", "w+b"}) {
        std::FILE* file = qzOpenFile(folder / "file", mode);
        EXPECT_NE(file, nullptr) << mode;
        EXPECT_GE(std::fputs(mode, file), 0) << mode;
        EXPECT_TRUE(qzCloseFile(file));
    }
    EXPECT_EQ(test::readFile(folder / "file"), "w+b");
    EXPECT_EQ(qzOpenFile(folder / "file", "wx"), nullptr);
    EXPECT_EQ(qzOpenFile(folder / "file", "q"), nullptr);
}

TEST(FileTools, ClosingAStreamWhosePipeReaderLeftFailsAndTheHostLives) {
    const test::TempDirectory folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(test::run({"mkfifo", fifo}).exitCode, 0);
    // O_NONBLOCK lets the reader open before there is a writer, and the writer's open needs that
    // reader to succeed.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::FILE* stream = qzOpenFile(fifo, "wb");
    ASSERT_NE(stream, nullptr);
    // The bytes wait in the stream's buffer until it is closed, when nobody reads any more.
    EXPECT_GE(std::fputs("buffered", stream), 0);
    ::close(reader);
    // Closing flushes into a pipe without a reader. That raises SIGPIPE, whose default action ends
    // the process, so reaching the next line is part of the test.
    EXPECT_FALSE(qzCloseFile(stream));
    EXPECT_EQ(errno, EPIPE);
}

TEST(FileTools, TheNextExclusiveHolderWaitsAndSeesWhatWasWritten) {
    const test::TempDirectory folder;
    const STExclusiveFile first = qzOpenFileExclusive(folder / "file", "w");
    ASSERT_NE(first.stream, nullptr);
    // The byte may still sit in the stream's buffer; the second holder can read it only if closing
    // flushes before it releases the lock.
    std::fputs("x", first.stream);

    auto second = std::async(std::launch::async, [&] {
        const STExclusiveFile file = qzOpenFileExclusive(folder / "file", "r");
        const int byte = std::fgetc(file.stream);
        qzCloseFileExclusive(file);
        return byte;
    });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(qzCloseFileExclusive(first));
    EXPECT_EQ(second.get(), 'x');
    // The folder is missing, so the open fails, and closing its empty result must return false.
    EXPECT_FALSE(qzCloseFileExclusive(qzOpenFileExclusive(folder / "missing/file", "w")));
}

TEST(FileTools, ATruncatingModeWaitsForTheLockBeforeItEmptiesTheFile) {
    const test::TempDirectory folder;
    const std::string path = folder / "file";
    // Another process holds the lock, with what it has written so far.
    test::ChildProcess holder({"python3", "-c",
                               "import fcntl, sys, time\n"
                               "file = open(sys.argv[1], 'w')\n"
                               "fcntl.flock(file, fcntl.LOCK_EX)\n"
                               "file.write('x' * 41)\n"
                               "file.flush()\n"
                               "print('held', flush=True)\n"
                               "time.sleep(60)\n",
                               path});
    // Waits until the child has the lock and its 41 bytes are in the file; otherwise the second
    // open could win the race.
    ASSERT_EQ(holder.readLine(), "held");

    auto second = std::async(std::launch::async, [&] {
        const STExclusiveFile file = qzOpenFileExclusive(path, "w");
        std::fputs("y", file.stream);
        return qzCloseFileExclusive(file);
    });
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    // A plain fopen with "w" would have emptied the file on opening, before any lock was asked
    // for.
    EXPECT_EQ(std::filesystem::file_size(path), 41U);
    // The lock goes with the killed process, as the kernel closes its descriptors.
    holder.kill();
    EXPECT_TRUE(second.get());
    EXPECT_EQ(test::readFile(path), "y");
}

TEST(FileTools, TakesNamesApart) {
    EXPECT_EQ(qzExtractFileName(R"(C:\dir/sub\file.txt)"), "file.txt");
    // The last dot of the whole string counts, even when it belongs to a folder.
    EXPECT_EQ(qzRemoveExtension(R"(dir.old\file)"), "dir");
    std::string stem;
    std::string extension;
    // The folder ends at the last backslash; the slash after it stays in the stem.
    qzSplitFilename(R"(x\y/archive.tar.gz)", stem, extension);
    EXPECT_EQ(stem + '|' + extension, "y/archive.tar|gz");
}

}  // namespace
