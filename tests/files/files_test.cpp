/*
 * Checks the file service and the file stream on real files in a temporary folder, often beside
 * the system's own tool for the same job. Calls return 0 or the number of an error, which
 * takeError turns into its code and message. Some tests swap a folder or file at the very moment a
 * walk opens it, and others mount a small file system so that a move has to copy and then delete.
 * Limits, environment variables and mounts belong to the whole process, so they are undone by
 * objects that leave scope or before the first check that could end the test.
 */
#include "support/files.h"

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qz/qz.h>

#include "support/environment.h"
#include "support/log_capture.h"
#include "support/opening_gate.h"
#include "support/process.h"
#include "support/services.h"
#include "support/swapper.h"

namespace {

using namespace test;
using namespace std::string_literals;
using QZ::FileStream::OpenType;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// dir is declared first and so destroyed last, after the stream that may still have a file open in
// it.
struct Files : testing::Test {
    TempDirectory dir;
    std::unique_ptr<ICSFileService> files = own(app()->obtainCSFileServiceFactory()->create());
    std::unique_ptr<ICSFileStream> stream = own(app()->obtainCSFileStreamFactory()->create());
};

TEST_F(Files, PathArithmeticKnowsOnlyTheBackslash) {
    // One backslash is kept where both sides bring one.
    EXPECT_EQ(files->appendPathComponent("C:\\d\\", "\\a"), "C:\\d\\a");
    // The slash is an ordinary character here, so "a/d" is a single part; the backslash at the end
    // does not count as an empty part.
    EXPECT_EQ(files->obtainLastPathComponent("C:\\a/d\\"), "a/d");
    EXPECT_EQ(files->obtainParentOfDirectory("C:\\a\\b\\"), "C:\\a");
    // Only the last extension goes, which leaves "a.tar".
    EXPECT_EQ(files->obtainFileBaseName("x\\a.tar.gz"), "a.tar");
}

TEST_F(Files, CreatesLongNonAsciiPathsAndReadsFileInfo) {
    // Each part stays below the limit for one name, while the whole path passes 400 bytes.
    const std::string deep = dir / std::string(200, 'a') + "/日本/" + std::string(200, 'b');
    ASSERT_EQ(files->createDirectory(withBackslashes(deep)), 0);
    writeFile(deep + "/é", "abc");
    run({"touch", "-d", "@86400", deep + "/é"});
    CODateTime created, written, accessed;
    uint64_t size = 0;
    // The path mixes slashes and a backslash, and both work as separators when a file is opened,
    // unlike in the path arithmetic above.
    ASSERT_EQ(files->obtainFileInfo(deep + "\\é", created, written, accessed, size, true), 0);
    // 86,400 seconds are exactly one day after the start of 1970.
    EXPECT_EQ(written.formatDateTime(), "1970-01-02 00:00:00");
    EXPECT_EQ(size, 3U);
    EXPECT_EQ(files->listFiles(deep), Names{"é"});
    // A file already stands where the folder should go, and this must not pass as "exists
    // already".
    EXPECT_EQ(takeError(files->createDirectory(deep + "/é")).code, "9018");
}

TEST_F(Files, APathTooLongForTheSystemIsRefusedWithoutMakingItsParents) {
    std::string deep = dir.path();
    // 300,000 parts of two bytes make a path of more than 600,000 bytes. Creating parents one by
    // one would start with a, which the last check looks for.
    for (int i = 0; i < 300'000; ++i) deep += "\\a";
    EXPECT_EQ(takeError(files->createDirectory(deep)).code, "9011");
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST_F(Files, FileTimesAreUnixSecondsInEveryZone) {
    writeFile(dir / "f", "abc");
    ASSERT_EQ(run({"touch", "-m", "-d", "@1700000000", dir / "f"}).exitCode, 0);
    // The access time is set by a call of its own, so it differs from the time of writing and a
    // mix-up of the two shows.
    ASSERT_EQ(run({"touch", "-a", "-d", "@86400", dir / "f"}).exitCode, 0);
    for (const char* name : {"UTC0", "JST-9", "EST5EDT"}) {
        // The variable gets its old value back at the end of each round. JST-9 lies nine hours
        // ahead of UTC and EST5EDT has daylight saving, so a conversion through local time would
        // shift the numbers.
        const ScopedVariable zone("TZ", name);
        int64_t created = 0, written = 0, accessed = 0;
        uint64_t size = 0;
        ASSERT_EQ(files->obtainFileTimes(dir / "f", created, written, accessed, size), 0);
        // The time of creation is not compared, since touch cannot set it.
        EXPECT_EQ(std::tuple(written, accessed, size), std::tuple(1'700'000'000, 86'400, 3U)) << name;
        EXPECT_EQ(takeError(files->obtainFileTimes(dir.path(), created, written, accessed, size)).code, "9001");
    }
}

TEST_F(Files, KnownFoldersFollowTheEnvironmentAndUseBackslashes) {
    // The three variables are put back when the test ends, so the real home of whoever runs it is
    // neither used nor changed.
    const ScopedVariable temp("TMPDIR", dir / "tmp/"), home("HOME", dir.path()), config("XDG_CONFIG_HOME", dir / "c");
    // Starts from "old" to show that the result replaces what was in the string instead of being
    // added to it.
    const auto folder = [&](auto operation) {
        std::string path = "old";
        EXPECT_EQ((*files.*operation)(path), 0);
        return path;
    };
    EXPECT_EQ(folder(&ICSFileService::obtainTempDirectory), withBackslashes(dir / "tmp/"));
    EXPECT_EQ(folder(&ICSFileService::obtainUserHomeDirectory), withBackslashes(dir / ""));
    // No settings file exists yet, so the folder falls back to Documents in the home.
    EXPECT_EQ(folder(&ICSFileService::obtainUserDocumentDirectory), withBackslashes(dir / "Documents/"));
    // The judge: the desktop's own tool, on what it writes and what a user may write by hand.
    for (const std::string value : {"\"$HOME/My papers\"", "\"$HOME\"", "\"$HOME/\"", "\"/srv/papers\"",
                                    "\"$HOME/a \\\"b\\\" \\$c\"", "$HOME/bare"}) {
        writeFile(dir / "c/user-dirs.dirs",
                  "# Folders\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=" + value + "\n");
        // The tool is started by this process and so sees the same HOME and XDG_CONFIG_HOME.
        const Outcome peer = run({"xdg-user-dir", "DOCUMENTS"});
        ASSERT_EQ(peer.exitCode, 0);
        // Drops the newline that ends the tool's output and adds a slash where there is none,
        // because the service ends its folders with a separator and the tool does not.
        std::string expected = peer.output.substr(0, peer.output.find('\n'));
        if (!expected.ends_with('/')) expected += '/';
        EXPECT_EQ(folder(&ICSFileService::obtainUserDocumentDirectory), withBackslashes(expected)) << value;
    }
    // The folder is found from the running program's own file, not from the current directory.
    EXPECT_EQ(files->obtainAppResourceFilePath("a"),
              withBackslashes(fs::read_symlink("/proc/self/exe").parent_path() / "resource/a"));

    // A backslash within a folder's name cannot be told from a separator once the path is written
    // with backslashes, so the call fails and clears the string. This variable is destroyed before
    // temp, which then restores the value from before the test.
    const ScopedVariable unwritable("TMPDIR", dir / "a\\b");
    std::string path = "old";
    EXPECT_EQ(takeError(files->obtainTempDirectory(path)).code, "9010");
    EXPECT_EQ(path, "");
}

/// The most memory that this process held since the count was last reset, in KiB.
long peakMemory() {
    // The line reads "VmHWM:", then blanks, the number and kB. substr(6) skips the label, and stol
    // skips the blanks and stops at the unit. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(Files, TheDocumentsFolderIsReadOnlyFromASmallRegularSettingsFile) {
    const ScopedVariable home("HOME", dir.path()), config("XDG_CONFIG_HOME", dir / "c");
    const std::string settings = dir / "c/user-dirs.dirs";
    fs::create_directories(dir / "c");
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a FIFO",
         [&] {
             // An ASSERT in a lambda returns only from the lambda. The case goes on, with nothing
             // at the path of the settings.
             ASSERT_EQ(run({"mkfifo", settings}).exitCode, 0);
         }},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", settings); }},
        {"a file past the bound",
         [&] { writeFile(settings, "XDG_DOCUMENTS_DIR=\"$HOME/" + std::string(1 << 20, 'x') + "\"\n"); }},
    };
    for (const auto& [name, make] : cases) {
        // Removes the entry itself, so the second case loses its link and not /dev/zero. In the
        // first round there is nothing to remove, which is no error.
        fs::remove(settings);
        make();
        // In a child, so that a wait without end or an endless line ends the child, not the tests.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            // An endless line would keep growing a string until this limit of 1 GiB stops it.
            // Sanitizers reserve a great deal of memory for themselves, so the limit is left out
            // of their builds.
            const rlimit memory = {1ULL << 30, 1ULL << 30};
            setrlimit(RLIMIT_DATA, &memory);
#endif
            // After 60 seconds the signal ends the child. That is no normal exit, so the check in
            // the parent fails.
            alarm(60);
            // Writing 5 here resets the peak that Linux reports as VmHWM. It must come before the
            // first measurement, or an earlier high mark would hide the growth.
            std::ofstream("/proc/self/clear_refs") << "5";
            const long before = peakMemory();
            std::string path;
            const bool isFallback =
                files->obtainUserDocumentDirectory(path) == 0 && path == withBackslashes(dir / "Documents/");
            // _exit skips the destructors, which in the child would delete the temporary folder
            // that the parent still uses. 0 means the fallback with less than 16 MiB of growth, 2
            // the fallback with more, and 1 a wrong result.
            _exit(isFallback ? (peakMemory() - before < 16 * 1024 ? 0 : 2) : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // status is the raw value from waitpid, with the exit code in its second byte, so an exit
        // code of 2 is printed as 512.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status;
    }
}

TEST_F(Files, AMoveOntoAnotherNameOfTheSameFileLeavesOnlyTheDestination) {
    writeFile(dir / "a", "a");
    fs::create_hard_link(dir / "a", dir / "b");
    // Through this link again/b and b are the same entry of the same folder, not two names of one
    // file.
    fs::create_directory_symlink(dir.path(), dir / "again");
    // The system's own tool refuses, and leaves both names.
    EXPECT_NE(run({"mv", dir / "a", dir / "b"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir / "a"));

    // For two hard links to one file, rename does nothing and still reports success. The service
    // has to remove the source name itself to make this a move.
    EXPECT_EQ(files->moveFile(dir / "a", dir / "b"), 0);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(readFile(dir / "b"), "a");
    // One entry by two paths is no second name: it stays.
    EXPECT_EQ(files->moveFile(dir / "b", dir / "again/b"), 0);
    EXPECT_EQ(files->moveFile(dir / "b", dir / "./b"), 0);
    EXPECT_EQ(readFile(dir / "b"), "a");
}

TEST_F(Files, AMoveOfALinkOntoTheFileItLeadsToKeepsTheFile) {
    // The link would take the file's name and lead to itself, and the file would be gone.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"t", dir / "link"}, {dir / "t", dir / "other/link"}, {"../t", dir / "other/link"}};
    // The link reaches the file by a name beside it, by an absolute path and by a path through the
    // parent folder, so comparing the text of the paths is not enough.
    for (const auto& [target, link] : links) {
        for (const bool isOurs : {false, true}) {
            // Each round starts afresh, because a move that went wrong would have replaced t or
            // taken the link away.
            fs::remove_all(dir / "other");
            fs::remove(dir / "link");
            writeFile(dir / "t", "data");
            fs::create_directories(dir / "other");
            fs::create_symlink(target, link);
            if (isOurs) {
                EXPECT_FALSE(takeError(files->moveFile(link, dir / "t")).message.empty()) << target;
            } else {
                // The judge: the system's own tool refuses, as the two are the same file.
                EXPECT_NE(run({"mv", link, dir / "t"}).exitCode, 0) << target;
            }
            EXPECT_FALSE(fs::is_symlink(dir / "t")) << target;
            EXPECT_EQ(readFile(dir / "t"), "data") << target;
            // The refusal leaves the source as it was, too.
            EXPECT_TRUE(fs::is_symlink(link)) << target;
        }
    }
}

TEST_F(Files, FailuresAreLoggedWithTagCodeAndMessage) {
    const std::string none = dir / "none";
    // Messages about two paths give them on lines of their own, parted by a carriage return and a
    // newline.
    const std::string both = none + "\r\n" + none;
    const LogCapture log;
    // The calls in a braced list run from left to right, so the order of the log is certain.
    for (const int error : {files->removeFile(none), files->moveFile(none, none), files->copyFile(none, none, true),
                            files->removeDirectory(none, true), stream->openFile(none, OpenType::Read, true),
                            stream->flushToDisk(none)}) {
        EXPECT_NE(error, 0);
    }
    std::string line;
    // No file is open, since openFile failed above. The error comes back to the caller, but the
    // list below has no line for it.
    EXPECT_EQ(takeError(stream->readLine(line)).code, "9002");  // Reading and writing log nothing.
    // Six calls make seven messages, as removeDirectory logs both that it cannot read the folder
    // and that it cannot remove it. Where a system error number is given, it stands before the
    // code; 2 is ENOENT. An error without a code leaves its place empty, as in the last line.
    EXPECT_EQ(log.messages(), (Names{
                                  "file_service_win:remove_file:-1:9009:Error deleting file.\r\n" + none,
                                  "file_service_win:move_file:2:9015:Error moving file.\r\n" + both,
                                  "file_service_win:copy_file:2:9015:Error copying file.\r\n" + both,
                                  "file_service_win:remove_directory:9014:Error reading directory.\r\n" + none,
                                  "file_service_win:remove_directory:2:9012:Error removing directory.\r\n" + none,
                                  "file_stream_win:_open_file:9001:Cannot open file.\r\n" + none,
                                  "file_stream_win:flush_to_disk::Invalid file handle.\r\n" + none,
                              }));
}

TEST_F(Files, CopyFilesRenamesCollisionsAndCopiesFoldersWhole) {
    writeFile(dir / "a.txt", "a");
    writeFile(dir / "d.x/sub/b", "b");
    const std::string out = withBackslashes(dir / "new/out/");
    // An empty list of sources leaves the result alone, while the next call replaces it: "old" is
    // gone from the names expected there.
    Names copies{"old"};
    EXPECT_EQ(files->copyFiles({}, out, copies), 0);
    EXPECT_EQ(copies, Names{"old"});
    ASSERT_EQ(files->copyFiles({dir / "a.txt", dir / "a.txt", dir / "d.x", dir / "d.x/"}, out, copies), 0);
    // For a file the number goes in front of the extension. A folder has none, so d.x becomes "d.x
    // (2)". The slash after the last source does not change its name.
    EXPECT_EQ(copies, (Names{out + "a.txt", out + "a (2).txt", out + "d.x", out + "d.x (2)"}));
    EXPECT_EQ(readFile(dir / "a.txt") + readFile(dir / "new/out/a (2).txt") + readFile(dir / "new/out/d.x (2)/sub/b"),
              "aab");
    // The destination lies inside the source, so the copy would keep finding what it had just
    // made.
    EXPECT_EQ(takeError(files->copyFiles({dir / "d.x"}, dir / "d.x/sub", copies)).code, "9017");
}

TEST_F(Files, CopyDirectoryGoesOnAndCombinesFailuresOnlyWhenOverwriting) {
    for (const std::string name : {"a", "b", "c"}) writeFile(dir / "from/" + name, "new");
    // to/a and to/b become folders where from has files, so copying those two must fail, while c
    // can be overwritten.
    for (const std::string name : {"a/folder", "b/folder", "c"}) writeFile(dir / "to/" + name, "old");
    const LogCapture log;
    EXPECT_EQ(takeError(files->copyDirectory(dir / "from", dir / "to", false)).code, "9013");
    // Without overwriting, the copy ends at its first failure: one line in the log, and c still
    // old.
    EXPECT_EQ(log.lines().size(), 1U);
    EXPECT_EQ(readFile(dir / "to/c"), "old");

    const int combined = files->copyDirectory(dir / "from", dir / "to", true);
    // The errors for a and b carry the two numbers before the combined one. They have no code any
    // more, so the caller has a single error left to take.
    EXPECT_EQ(takeError(combined - 1).code + takeError(combined - 2).code, "");
    // One line from the first copy, one each for a and b, and one for the combined error.
    ASSERT_EQ(log.lines().size(), 4U);
    EXPECT_EQ(log.messages().back(), "file_service_win:copy_directory:3:9013:" + takeError(combined).message);
    EXPECT_EQ(readFile(dir / "to/c"), "new");
    EXPECT_EQ(takeError(files->copyDirectory(dir / "none", dir / "to", true)).code, "9014");
}

TEST_F(Files, WalksNeverPassThroughLinksOrCopyOntoThemselves) {
    writeFile(dir / "outside/keep", "k");
    // On Linux this is one file whose name contains backslashes. A walk that took them for
    // separators when it removes the file would delete outside/keep.
    writeFile(dir / "tree/..\\outside\\keep", "x");
    fs::create_symlink(dir / "outside", dir / "tree/link");
    ASSERT_EQ(files->copyDirectory(dir / "tree", dir / "copy", false), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "copy/link"));
    // The destination is inside the tree that is being copied.
    EXPECT_EQ(takeError(files->copyDirectory(dir / "tree", dir / "tree/in", true)).code, "9013");
    // By way of the link both paths lead to the same file, and opening it for writing would empty
    // it before it is read.
    EXPECT_EQ(takeError(files->copyFile(dir / "outside/keep", dir / "tree/link/keep", true)).code, "9015");
    // A slash after a link makes the system follow it. The link has to go and the folder behind it
    // has to stay.
    EXPECT_EQ(files->removeDirectory(dir / "copy/link/", true), 0);
    EXPECT_EQ(files->removeDirectory(dir / "tree", true), 0);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(readFile(dir / "outside/keep"), "k");
}

TEST_F(Files, TreeWalksStayInTheTreeWhenAFolderIsSwappedForALink) {
    // /dev/shm is usually a file system of its own, so a move there cannot be a rename and has to
    // copy and then remove.
    const TempDirectory other("/dev/shm");
    const std::string tree = dir / "tree";
    const std::string outside = dir / "outside";
    constexpr int kFiles = 50;
    // The link waits outside the tree, where the walk never meets it.
    const std::string spare = dir / "spare/link";
    const auto prepare = [&] {
        // A swap leaves the real folder under the name of the link and the link in the tree, so
        // both are cleared before the next walk.
        for (const std::string& made : {tree, outside, other / "moved", dir / "copy", dir / "spare"}) {
            fs::remove_all(made);
        }
        for (int i = 0; i < kFiles; ++i) {
            writeFile(tree + "/sub/f" + std::to_string(i), "inside");
            writeFile(outside + "/f" + std::to_string(i), "outside");
        }
        fs::create_directories(dir / "spare");
        fs::create_symlink(outside, spare);
    };
    // Takes the error off the service and reduces it to 1, so that the service's calls and the
    // exit code of rm are judged alike.
    const auto result = [](int id) { return id == 0 ? 0 : (takeError(id), 1); };
    // The judge: the same walk by the system's own tool. Each walk meets the swap as it goes into the
    // folder where it would do harm: a copy to read it, a move to remove the original once copied.
    struct Walk {
        std::string name;
        std::function<int()> walk;
        // Holds the swap back until it returns true. By default the first opening of the folder
        // counts.
        std::function<bool()> isTime = [] { return true; };
    };
    const std::vector<Walk> walks = {
        {"rm -rf",
         [&] {
             return run({"rm", "-rf", tree}).exitCode;
         }},
        {"removeDirectory", [&] { return result(files->removeDirectory(tree, true)); }},
        {"moveFile to another file system", [&] { return result(files->moveFile(tree, other / "moved")); },
         [&] { return fs::exists(other / "moved"); }},
        {"copyDirectory", [&] { return result(files->copyDirectory(tree, dir / "copy", false)); }},
    };
    for (const auto& [name, walk, isTime] : walks) {
        prepare();
        int failure = 0;
        {
            // The swapper exchanges tree/sub with the link while it lives, and the block ends it
            // before the files are counted.
            const Swapper swapper(tree + "/sub", spare, isTime);
            failure = walk();
            ASSERT_TRUE(swapper.hasSwapped()) << name;
        }
        // The walk did not finish what it was asked for, so success would be a false report.
        EXPECT_NE(failure, 0) << name << " reported success";
        // All 50 must still be there, as a removal that went through the link would delete them.
        EXPECT_EQ(filesBelow(outside), size_t{kFiles}) << name << " removed files outside the tree";
        // A copy through the link would have taken what lies outside.
        EXPECT_EQ(filesBelow(dir / "copy", "outside") + filesBelow(other / "moved", "outside"), 0U)
            << name << " copied files from outside the tree";
    }
}

TEST_F(Files, ACopyThatOverwritesWritesThroughNoLinkThatTookAFilesPlace) {
    writeFile(dir / "from/f", "new");
    writeFile(dir / "to/f", "old");
    writeFile(dir / "precious", "kept");
    int result = 0;
    {
        // The file in the destination turns into a link after the copy has looked at it: while the
        // copy opens the file that it copies.
        const OpeningGate gate(dir / "from/f", [&] {
            fs::remove(dir / "to/f");
            fs::create_symlink(dir / "precious", dir / "to/f");
        });
        result = files->copyDirectory(dir / "from", dir / "to", true);
        ASSERT_TRUE(gate.hasActed());
    }
    EXPECT_EQ(readFile(dir / "precious"), "kept");
    // The link stays where it is: the copy neither follows it nor replaces it, and reports the
    // error checked below.
    EXPECT_TRUE(fs::is_symlink(dir / "to/f"));
    EXPECT_EQ(takeError(result).code, "9013");
}

TEST_F(Files, RecursiveRemovalTakesFifosAndSocketsToo) {
    writeFile(dir / "tree/sub/file", "x");
    ASSERT_EQ(run({"mkfifo", dir / "tree/sub/fifo"}).exitCode, 0);
    // The socket's entry stays on disk after Python has ended, as only an explicit removal takes
    // it away.
    ASSERT_EQ(run({"python3", "-c", "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])",
                   dir / "tree/socket"})
                  .exitCode,
              0);
    EXPECT_EQ(files->removeDirectory(dir / "tree", true), 0);
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST_F(Files, NeitherStreamsNorCopiesWaitOnAFifo) {
    ASSERT_EQ(run({"mkfifo", dir / "fifo"}).exitCode, 0);
    // A plain open for reading waits for a writer. There is none, so returning at all is the point
    // here.
    EXPECT_EQ(stream->openFile(dir / "fifo", OpenType::Read, true, false), 0);
    stream->closeFile();
    // For writing there has to be a reader at the other end; without one the result is an error
    // instead of a wait.
    EXPECT_FALSE(takeError(stream->openFile(dir / "fifo", OpenType::Write, true)).message.empty());
    writeFile(dir / "file", "x");
    EXPECT_FALSE(takeError(files->copyFile(dir / "file", dir / "fifo", true)).message.empty());
}

TEST_F(Files, MovesAcrossFileSystemsAndRenamesCollisions) {
    const TempDirectory other("/dev/shm");
    writeFile(dir / "a.txt", "new");
    writeFile(dir / "d/b", "b");
    writeFile(other / "a.txt", "old");
    Names moved;
    // The last source does not exist. The two before it are moved all the same and listed, so the
    // caller learns what was done in spite of the error.
    EXPECT_EQ(takeError(files->moveFiles({dir / "a.txt", dir / "d", dir / "none"}, other.path(), moved)).code, "9017");
    EXPECT_EQ(moved, (Names{other.path() + "\\a (2).txt", other.path() + "\\d"}));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(files->moveFile(other / "d/b", dir / "b"), 0);
    // The parts are "b", "old" and "new": the file that was there first keeps its name and
    // content, and the newcomer got the number.
    EXPECT_EQ(readFile(dir / "b") + readFile(other / "a.txt") + readFile(other / "a (2).txt"), "boldnew");

    // A folder that holds a FIFO or a socket moves whole, and without waiting on either.
    fs::create_directories(dir / "e");
    ASSERT_EQ(run({"mkfifo", dir / "e/fifo"}).exitCode, 0);
    ASSERT_EQ(
        run({"python3", "-c", "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])", dir / "e/socket"})
            .exitCode,
        0);
    ASSERT_EQ(files->moveFile(dir / "e", other / "e"), 0);
    EXPECT_TRUE(fs::is_fifo(other / "e/fifo"));
    EXPECT_TRUE(fs::is_socket(other / "e/socket"));
    EXPECT_FALSE(fs::exists(dir / "e"));
}

/// A file system of its own, small enough to fill: mounted for one test, and gone after it, also
/// when the test fails.
class SmallFileSystem {
public:
    // Mounting needs the rights to do so. If it fails, the exception ends the test, folder_ is
    // removed, and the destructor below does not run, so nothing is unmounted that was not
    // mounted.
    SmallFileSystem() {
        if (run({"mount", "-t", "tmpfs", "-o", "size=2m", "qz-test", folder_.path()}).exitCode != 0) {
            throw std::runtime_error("cannot mount a file system at " + folder_.path());
        }
    }
    // The body of a destructor runs before the members are destroyed, so the folder is empty of
    // the mount when it is deleted.
    ~SmallFileSystem() { run({"umount", folder_.path()}); }

    std::string operator/(const std::string& name) const { return folder_ / name; }

private:
    TempDirectory folder_;
};

// Looks at a link itself and not at its target. A failure gives the largest number, which no "less
// than" check passes.
uint64_t allocatedBytes(const std::string& path) {
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_blocks * 512ULL : UINT64_MAX;
}

TEST_F(Files, MovesAndCopiesSparseFilesWithTheirHoles) {
    const SmallFileSystem disk;
    writeFile(dir / "sparse", "");
    // 200 MiB on a disk of 2 MiB: the copy and the move fit only if the holes stay holes, as each
    // file holds just two pieces of 4 KiB.
    fs::resize_file(dir / "sparse", 200 << 20);
    {
        // The block closes the file, so both pieces have been written out before the copy reads
        // it.
        std::fstream file(dir / "sparse", std::ios::in | std::ios::out | std::ios::binary);
        file << std::string(4096, 'a');
        file.seekp(100 << 20) << std::string(4096, 'b');
    }
    ASSERT_EQ(files->copyFile(dir / "sparse", disk / "copy", false), 0);
    ASSERT_EQ(files->moveFile(dir / "sparse", disk / "moved"), 0);
    EXPECT_FALSE(fs::exists(dir / "sparse"));
    EXPECT_EQ(fs::file_size(disk / "moved"), 200U << 20);
    EXPECT_LT(allocatedBytes(disk / "moved"), 1U << 20);
    EXPECT_EQ(run({"cmp", disk / "copy", disk / "moved"}).exitCode, 0);
    std::ifstream moved(disk / "moved", std::ios::binary);
    std::string island(4096, '\0');
    // Reads back the second piece at 100 MiB, since cmp would also be content with two files that
    // are wrong in the same way.
    moved.seekg(100 << 20).read(island.data(), 4096);
    EXPECT_EQ(island, std::string(4096, 'b'));
}

TEST_F(Files, AMoveToAnotherFileSystemKeepsHardLinksAndDevices) {
    const SmallFileSystem disk;
    writeFile(dir / "h/a", "linked");
    fs::create_hard_link(dir / "h/a", dir / "h/b");
    // Character device 1, 3 is the null device on Linux. Creating it needs special rights.
    ASSERT_EQ(::mknod((dir / "h/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(files->moveFile(dir / "h", disk / "h"), 0);
    // The two names must share one file again. Copying each by itself would give the same contents
    // but two files.
    EXPECT_TRUE(fs::equivalent(disk / "h/a", disk / "h/b"));
    EXPECT_EQ(readFile(disk / "h/b"), "linked");
    EXPECT_TRUE(fs::is_character_file(disk / "h/null"));
    EXPECT_FALSE(fs::exists(dir / "h"));
}

TEST_F(Files, AMoveToAnotherFileSystemKeepsWhatMvKeeps) {
    const SmallFileSystem disk;
    const auto make = [&](const std::string& top) {
        writeFile(top + "/sub/file", "x");
        // What holds no data is made anew on the other side, and keeps as much.
        ASSERT_EQ(mkfifo((top + "/sub/fifo").c_str(), 0600), 0);
        ASSERT_EQ(::mknod((top + "/sub/null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
        fs::create_symlink("file", top + "/sub/link");
        for (const char* name : {"/sub/file", "/sub/fifo", "/sub/null"}) fs::permissions(top + name, fs::perms(0666));
        fs::permissions(top + "/sub", fs::perms(0777));
        const timespec old[] = {{1000000000, 0}, {1000000000, 0}};
        // Folders come after what they hold, because making an entry sets the time of its folder
        // anew. lchown and AT_SYMLINK_NOFOLLOW act on the link itself, not on the file it leads
        // to.
        for (const char* name : {"/sub/file", "/sub/fifo", "/sub/null", "/sub/link", "/sub", ""}) {
            ASSERT_EQ(lchown((top + name).c_str(), 1234, 4321), 0);
            ASSERT_EQ(utimensat(AT_FDCWD, (top + name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
    };
    // The mode includes the type of the file, so a FIFO that arrives as a regular file differs as
    // well. The link is examined itself.
    const auto kept = [](const std::string& path) {
        struct stat status = {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return std::tuple(status.st_mode, status.st_uid, status.st_gid, status.st_mtim.tv_sec);
    };
    make(dir / "ours");
    make(dir / "theirs");
    ASSERT_EQ(files->moveFile(dir / "ours", disk / "ours"), 0);
    ASSERT_EQ(run({"mv", dir / "theirs", disk / "theirs"}).exitCode, 0);
    for (const char* below : {"", "/sub", "/sub/file", "/sub/fifo", "/sub/null", "/sub/link"}) {
        EXPECT_EQ(kept(disk / ("ours"s + below)), kept(disk / ("theirs"s + below))) << below;
    }
}

TEST_F(Files, AMoveRemovesWhatAnEndedMoveLeftBehind) {
    const SmallFileSystem disk;
    // The child ends at once and is collected below, so its number belongs to a process that is no
    // longer running.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    // A staged name carries the number of its process and then a counter. The dead child's is a
    // leftover, while the one below carries the number of this living process and must stay.
    const std::string leftover = disk / (".qz-move-" + std::to_string(ended) + "-7");
    const std::string inProgress = disk / (".qz-move-" + std::to_string(getpid()) + "-8");
    writeFile(leftover + "/part", std::string(1000, 'x'));
    writeFile(inProgress, "");
    // A name of the user's own that merely begins like a staged one.
    const std::string users = disk / (".qz-move-" + std::to_string(ended) + "-notes.txt");
    writeFile(users, "mine");
    writeFile(dir / "f", "f");
    // The move into the folder is what sets off the cleaning.
    ASSERT_EQ(files->moveFile(dir / "f", disk / "f"), 0);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(inProgress));
    EXPECT_EQ(readFile(users), "mine");
    EXPECT_EQ(readFile(disk / "f"), "f");
}

TEST_F(Files, DeepTreesHoldNoDescriptorPerLevel) {
    std::string deep = dir / "t";
    for (int level = 0; level < 300; ++level) deep += "/d";
    writeFile(deep + "/f", "f");
    const SmallFileSystem disk;
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit before = limit;
    // With 200 descriptors for 300 levels, a walk that keeps one open per level runs out on the
    // way down.
    limit.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const int copied = files->copyDirectory(dir / "t", dir / "c", false);
    const int moved = files->moveFile(dir / "c", disk / "m");
    const int removed = files->removeDirectory(dir / "t", true);
    // The limit goes back before the first check, because the checks, and the tests after this
    // one, need descriptors too.
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(fs::exists(dir / "t"));
    EXPECT_FALSE(fs::exists(dir / "c"));
    // Cutting the temporary folder's path and the two characters "/t" off deep leaves the 300
    // levels, which are then looked up below m.
    EXPECT_EQ(readFile(disk / ("m" + deep.substr(dir.path().size() + 2) + "/f")), "f");
}

TEST_F(Files, StreamHidesTheMarkAndKeepsZeroBytes) {
    // The s suffix keeps the zero byte and what follows it. The file has 7 bytes: 3 of the mark
    // and 4 of content.
    writeFile(dir / "f", "\xEF\xBB\xBFx\0yz"s);
    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Read, true), 0);
    // Positions count from behind the mark: x is 0, the zero byte is 1 and y is 2.
    ASSERT_EQ(stream->seekReadPosition(2), 0);
    COBuffer* chunk = nullptr;
    EXPECT_EQ(stream->readBuffer(chunk, 1), 0);
    // readBuffer hands over a buffer that the caller has to release, so own takes it.
    EXPECT_EQ(own(chunk)->view(), "y");
    std::string text;
    // Gives the whole content although the stream already stands behind y.
    EXPECT_EQ(stream->readAll(text), 0);
    EXPECT_EQ(text, "x\0yz"s);
    EXPECT_EQ(stream->obtainFileSize(), 4U);
}

/// A seek into what the stream has read moves in memory, and one elsewhere goes to the file: either
/// way each read gives the bytes at its position, with or without a mark in front.
TEST_F(Files, StreamReadsTheBytesAtEachPositionThatItSeeksTo) {
    std::string content(100000, '\0');
    // The pattern repeats every 251 bytes. That is a prime and divides no power of two, so a read
    // that is off by a block or a buffer gives other bytes.
    for (size_t index = 0; index < content.size(); ++index) content[index] = static_cast<char>(index * 7 % 251);
    // The reads go forward and back, end exactly at 32,768, cross 65,536, take more than 32,768
    // bytes at once, ask for nothing, and fetch the last byte.
    const std::pair<uint64_t, uint64_t> reads[] = {
        {0, 10},     {512, 100},  {100, 5},    {32000, 768}, {0, 1},     {32768, 10}, {40000, 33000},
        {40010, 20}, {73000, 10}, {99990, 10}, {5, 5},       {65535, 2}, {65536, 0},  {99999, 1},
    };
    for (const std::string& mark : {""s, "\xEF\xBB\xBF"s}) {
        writeFile(dir / "f", mark + content);
        ASSERT_EQ(stream->openFile(dir / "f", OpenType::Read, true), 0);
        for (const auto& [position, count] : reads) {
            ASSERT_EQ(stream->seekReadPosition(static_cast<std::streamoff>(position)), 0);
            std::string bytes(count, '\0');
            ASSERT_EQ(stream->read(bytes.data(), count), 0) << position;
            EXPECT_EQ(bytes, content.substr(position, count)) << position;
            // The position moves on by just the bytes that were read, however much the stream
            // fetched ahead.
            EXPECT_EQ(stream->obtainReadPosition(), static_cast<std::streamoff>(position + count));
        }
        EXPECT_EQ(stream->closeFile(), 0);
    }
}

TEST_F(Files, TextModeTranslatesLineEndsAcrossBuffers) {
    // With 32,767 letters in front, the pair written for the first newline falls on both sides of
    // the 32,768-byte boundary.
    const std::string text = std::string(32767, 'a') + "\nb\rc\r\n\r";
    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Write, false), 0);
    EXPECT_EQ(stream->write(text.data(), text.size()), 0);
    EXPECT_EQ(stream->closeFile(), 0);
    // Each newline gets a carriage return in front, and lone carriage returns stay. So the
    // carriage return and newline of the text become two carriage returns and a newline.
    EXPECT_EQ(readFile(dir / "f").substr(32767), "\r\nb\rc\r\r\n\r");
    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Read, false), 0);
    std::stringbuf start;
    EXPECT_EQ(stream->getUntil(start, "\nb"), 0);
    // The position counts bytes of the file: 32,767 letters, two for the line end and one for b
    // make 32,770, though the text read so far is one shorter.
    EXPECT_EQ(stream->obtainReadPosition(), 32770);
    std::string all;
    EXPECT_EQ(stream->readAll(all), 0);
    EXPECT_TRUE(all == text);
}

TEST_F(Files, StreamAppendsThenReadsByLineDelimiterAndChunk) {
    writeFile(dir / "f", "one\n");
    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Append, true), 0);
    EXPECT_EQ(stream->write("a-b--cdefgh", 11), 0);
    EXPECT_EQ(stream->closeFile(), 0);

    ASSERT_EQ(stream->openFile(dir / "f", OpenType::Read, true), 0);
    std::string line;
    std::stringbuf sink;
    EXPECT_EQ(stream->readLine(line), 0);
    // The single dash in a-b does not end the search. The delimiter is consumed but not handed
    // over.
    EXPECT_EQ(stream->getUntil(sink, "--"), 0);
    EXPECT_EQ(line + '|' + sink.str(), "one|a-b");
    // Chunks hold up to four bytes: the last one is shorter, and at the end of the file reading
    // still succeeds with an empty buffer.
    for (const char* expected : {"cdef", "gh", ""}) {
        COBuffer* chunk = nullptr;
        EXPECT_EQ(stream->readBuffer(chunk, 4), 0);
        EXPECT_EQ(own(chunk)->view(), expected);
    }
    EXPECT_TRUE(stream->isEOF());
    // The stream is still open for reading. A second opening is refused before it touches the
    // file, which keeps its 4 + 11 = 15 bytes.
    EXPECT_EQ(takeError(stream->openFile(dir / "f", OpenType::Write, true)).code, "9001");
    EXPECT_EQ(fs::file_size(dir / "f"), 15U);
}

TEST_F(Files, AFullDiskIsReported) {
    // Opening /dev/full works, and the system refuses what is written to it for lack of space. The
    // byte from put waits in memory, so the error appears only on the flush.
    ASSERT_EQ(stream->openFile("/dev/full", OpenType::Write, true), 0);
    EXPECT_EQ(stream->put('x'), 0);
    EXPECT_EQ(takeError(stream->flush()).code, "9006");
    // The byte is still unwritten, so closing reports the error once more. The stream counts as
    // closed after that, and the next call returns 0.
    EXPECT_EQ(takeError(stream->closeFile()).code, "9006");
    EXPECT_EQ(stream->closeFile(), 0);
}

TEST(UserDefinedFilePath, OnlyAssignmentDropsALengthWithoutData) {
    // A path with a length of 5 but null data, the case that the assignment below turns into a
    // length of 0.
    const STUserDefinedFilePath bare("p", nullptr, 5);
    STUserDefinedFilePath other("p", "abcde", 5);
    EXPECT_TRUE(STUserDefinedFilePath(other) == other);
    EXPECT_FALSE(other == bare);
    other = bare;
    EXPECT_EQ(other.length, 0);
}

}  // namespace
