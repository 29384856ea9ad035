/*
 * Drives the file operations of the data converter (digests, gzip and zlib in both directions) on
 * regular files, links, directories and named pipes. One fixture supplies the converter, a log
 * capture, a large source file and the paths. A call returns 0 on success or an error number that
 * takeError turns into a message. Expected results come mainly from the converter's in-memory
 * functions or from the gzip program. In the pipe tests order matters: the far end is opened, or
 * deliberately left closed, before the converter runs, and helper threads are joined before the
 * next round begins.
 */
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qz/text/ics_data_converter.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using QZ::DataConverter::HMACAlgorithm;
using test::readFile;
using test::takeError;
using test::writeFile;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

/// Several blocks long, also when compressed.
std::string sampleContent() {
    // The product wraps modulo 2^32, so the lines look random yet are the same on each run: 0,
    // then 2654435761, then 1013904226 for i = 2 (5308871522 - 4294967296). A line takes at most
    // twelve bytes, so the whole stays below 480,000. The last test needs more than 100,000.
    std::string content;
    for (unsigned i = 0; i < 40'000; ++i) content += std::to_string(i * 2'654'435'761U) + "\r\n";
    return content;
}

class ConverterFiles : public testing::Test {
protected:
    // Member initialisers run before this body, so the path and the content are complete when the
    // file is written. The files packed, unpacked and missing are only names at this point; a test
    // that needs one creates it.
    ConverterFiles() { writeFile(plain, content); }

    ICSDataConverter& converter = *test::app()->obtainCSDataConverterFactory()->obtainCSDataConverter();
    test::LogCapture log;
    // Must stay declared before the paths below: members are initialised in order of declaration,
    // and each path is built from this directory.
    const test::TempDirectory folder;
    const std::string content = sampleContent();
    // The name is not plain ASCII, so each test that opens this file also checks that the
    // converter takes its paths as UTF-8.
    const std::string plain = folder / "plän";
    const std::string packed = folder / "packed";
    const std::string unpacked = folder / "unpacked";
    const std::string missing = folder / "missing";
    // A marker that no digest can equal. A failing call must leave it as it is, which the failure
    // test checks.
    std::string digest = "untouched";
};

TEST_F(ConverterFiles, DigestOfAFileIsThatOfItsBytes) {
    // The path is given with backslashes, and the converter must still find the same file. The
    // in-memory digest of the content is the reference, so the two ways of hashing are held to one
    // result.
    EXPECT_EQ(converter.hashFileWithSHA(test::withBackslashes(plain), digest), 0);
    EXPECT_EQ(digest, converter.hashWithSHA(content));
    EXPECT_EQ(converter.hashFileWithSHA256(plain, digest), 0);
    EXPECT_EQ(digest, converter.hashWithSHA256(content));
    // The false asks for raw digest bytes; the Hex variant below returns text. Both are compared
    // with the in-memory function called with the same algorithm and key.
    EXPECT_EQ(converter.hashFileWithHMAC(HMACAlgorithm::SHA1, plain, "key", false, digest), 0);
    EXPECT_EQ(digest, converter.hashWithHMAC(HMACAlgorithm::SHA1, content, "key", false));
    EXPECT_EQ(converter.hashFileWithHMACHex(HMACAlgorithm::SHA256, plain, "key", digest), 0);
    EXPECT_EQ(digest, converter.hashWithHMACHex(HMACAlgorithm::SHA256, content, "key"));

    writeFile(plain, "");
    EXPECT_EQ(converter.hashFileWithMD5(plain, digest), 0);
    // The published MD5 of the empty message, in upper-case hex. An empty file is valid input and
    // not an error.
    EXPECT_EQ(digest, "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(ConverterFiles, FailedDigestIsReportedAndLeavesTheOutput) {
    // The elements of a braced list are evaluated from left to right, so all four calls have run,
    // in this order, before the loop body starts. The log check below relies on that order. The
    // causes are a missing file, a directory as source, a missing file with a key, and an
    // algorithm value that the converter does not support.
    for (const int error :
         {converter.hashFileWithMD5(missing, digest), converter.hashFileWithSHA(folder.path(), digest),
          converter.hashFileWithHMACHex(HMACAlgorithm::SHA1, missing, "key", digest),
          converter.hashFileWithHMAC(HMACAlgorithm{3}, plain, "key", false, digest)}) {
        EXPECT_THAT(takeError(error).message, StartsWith("Not able to hash the file. "));
    }
    EXPECT_EQ(digest, "untouched");
    // Each entry begins with the operation and the source path. A known HMAC algorithm adds its
    // name before the path ("sha:"), while the unsupported value 3 leaves that part out. The key
    // is not in the part checked here.
    EXPECT_THAT(log.messages(), ElementsAre(StartsWith("data_converter_win:hash_file_with_md5:" + missing + ':'),
                                            StartsWith("data_converter_win:hash_file_with_sha:" + folder.path() + ':'),
                                            StartsWith("data_converter_win:hash_file_with_hmac:sha:" + missing + ':'),
                                            StartsWith("data_converter_win:hash_file_with_hmac:" + plain + ':')));
}

TEST_F(ConverterFiles, ExchangesFilesWithTheGzipProgram) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    const test::Outcome outcome = test::run({"gzip", "-dc", packed});
    EXPECT_EQ(outcome.exitCode, 0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, hundreds of thousands
    // of bytes, on a mismatch.
    EXPECT_TRUE(outcome.output == content);

    writeFile(packed, test::run({"gzip", "-9c", plain}).output);
    // The destination starts out twice as long as the result. If the converter wrote over the old
    // bytes without replacing or truncating the file, the second half would remain and the
    // comparison would fail.
    writeFile(unpacked, content + content);
    ASSERT_EQ(converter.ungzipFile(packed, unpacked), 0);
    EXPECT_TRUE(readFile(unpacked) == content);
}

TEST_F(ConverterFiles, ZipRoundTrips) {
    // The second round packs an empty file over the results of the first, so it also shows that
    // old contents of packed and unpacked disappear.
    for (const std::string& bytes : {content, std::string()}) {
        writeFile(plain, bytes);
        ASSERT_EQ(converter.zipFile(plain, packed), 0);
        // The two-byte zlib header: 0x78 names deflate with a 32 KiB window, and 0x9C completes it
        // so that 0x789C = 30876 = 31 * 996 is a multiple of 31, as the format demands.
        EXPECT_THAT(readFile(packed), StartsWith("\x78\x9C"));
        ASSERT_EQ(converter.unzipFile(packed, unpacked), 0);
        EXPECT_TRUE(readFile(unpacked) == bytes);
    }
}

TEST_F(ConverterFiles, UnusableSourceLeavesTheDestinationAsItWas) {
    const std::string link = folder / "link";
    std::filesystem::create_hard_link(plain, link);
    // The destination is plain in each round. The last two sources are that same file, once by its
    // own name and once by a hard link, so comparing path names would not be enough to notice the
    // second. Opening the destination for truncation first would destroy the source.
    for (const std::string& source : {missing, folder.path(), plain, link}) {
        EXPECT_THAT(takeError(converter.gzipFile(source, plain)).message, StartsWith("Not able to gzip the file. "));
        EXPECT_THAT(log.messages().back(), StartsWith("data_converter_win:gzip_file:" + source + ':' + plain + ':'));
        EXPECT_TRUE(readFile(plain) == content) << source;
    }
}

TEST_F(ConverterFiles, FailedWriteIsAnError) {
    // A short output fails only when the file is closed.
    // The reason is the one that GNU gzip gives, not what the clean-up after the write met.
    for (const std::string& bytes : {content, std::string("short")}) {
        // Writes to /dev/full fail with "No space left on device". The long content overflows
        // buffers while the work goes on, whereas the five bytes of "short" can wait in a buffer
        // until the end, so the result of the last flush must be checked too.
        writeFile(plain, bytes);
        EXPECT_THAT(takeError(converter.zipFile(plain, "/dev/full")).message,
                    AllOf(StartsWith("Not able to zip the file. "), EndsWith("/dev/full: No space left on device")));
        ASSERT_EQ(converter.zipFile(plain, packed), 0);
        EXPECT_THAT(takeError(converter.unzipFile(packed, "/dev/full")).message,
                    AllOf(StartsWith("Not able to unzip the file. "), EndsWith(": No space left on device")));
    }
}

TEST_F(ConverterFiles, StreamThatStopsEarlyOrGoesOnIsAnError) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    const std::string whole = readFile(packed);
    // Cuts at the edges of the format: nothing, the ten header bytes alone, half the data, all but
    // the eight-byte trailer, and all but one byte. The last two lengths reach into a second copy:
    // one byte of it, then all of it but its last byte.
    for (const size_t length : {size_t{0}, size_t{10}, whole.size() / 2, whole.size() - 8, whole.size() - 1,
                                whole.size() + 1, 2 * whole.size() - 1}) {
        writeFile(packed, (whole + whole).substr(0, length));
        EXPECT_THAT(takeError(converter.ungzipFile(packed, unpacked)).message,
                    StartsWith("Not able to ungzip the file. "))
            << length;
    }
    // Zero bytes may pad the file, but nothing may follow them.
    writeFile(packed, whole + std::string(70'000, '\0'));
    ASSERT_EQ(converter.ungzipFile(packed, unpacked), 0);
    EXPECT_TRUE(readFile(unpacked) == content);
    writeFile(packed, whole + std::string(70'000, '\0') + 'x');
    EXPECT_NE(converter.ungzipFile(packed, unpacked), 0);

    ASSERT_EQ(converter.zipFile(plain, packed), 0);
    const std::string zipped = readFile(packed);
    // Unlike gzip, a zlib file holds a single stream, so a complete second stream is refused just
    // as a stray byte is.
    for (const std::string& tail : {std::string("x"), zipped}) {
        writeFile(packed, zipped + tail);
        EXPECT_THAT(takeError(converter.unzipFile(packed, unpacked)).message,
                    StartsWith("Not able to unzip the file. "));
    }
}

TEST_F(ConverterFiles, ReadsEveryMemberThatGnuGzipWrites) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    // The first member comes from the converter and the second from the gzip program, so the
    // reader must go on after the first trailer and meet another writer's header.
    writeFile(packed, readFile(packed) + test::run({"gzip", "-c", plain}).output);
    ASSERT_EQ(converter.ungzipFile(packed, unpacked), 0);
    EXPECT_TRUE(readFile(unpacked) == content + content);
}

TEST_F(ConverterFiles, FailedDecompressionLeavesTheDestinationAsItWas) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    std::string damaged = readFile(packed);
    // A gzip header without optional fields takes ten bytes, so byte 20 lies in the compressed
    // data. The header still looks valid, and the failure shows only once decompression has begun.
    damaged[20] ^= 0x55;
    for (const std::string& source : {std::string("ungzip not gzip"), std::string(), damaged}) {
        writeFile(packed, source);
        writeFile(unpacked, "kept");
        EXPECT_NE(converter.ungzipFile(packed, unpacked), 0);
        EXPECT_NE(converter.unzipFile(packed, unpacked), 0);
        EXPECT_EQ(readFile(unpacked), "kept");
    }
    // Nothing is left of the temporary files.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
    // The three are plain, packed and unpacked. A temporary file left behind by one of the six
    // failed calls would raise the count.
    EXPECT_EQ(entries, 3U);
}

TEST_F(ConverterFiles, ReplacedDestinationKeepsItsPermissionsAndItsLink) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    const std::string target = folder / "target";
    const std::string link = folder / "link";
    // The target does not exist yet; a symbolic link can be created before the file that it names.
    std::filesystem::create_symlink(target, link);
    namespace fs = std::filesystem;
    // Modes 0600 and 0777. A newly created file under a common umask such as 022 would get
    // neither, so a match shows that the mode was carried over from the replaced file.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write, fs::perms::all}) {
        writeFile(target, "kept");
        fs::permissions(target, mode);
        writeFile(unpacked, "kept");
        fs::permissions(unpacked, mode);
        // A secret file stays the owner's, and a link stays a link.
        ASSERT_EQ(converter.ungzipFile(packed, unpacked), 0);
        ASSERT_EQ(converter.ungzipFile(packed, link), 0);
        for (const std::string& path : {unpacked, target}) {
            EXPECT_TRUE(readFile(path) == content) << path;
            EXPECT_EQ(fs::status(path).permissions(), mode) << path;
        }
        // The checks of content and mode follow the link, so they would also pass if a regular
        // file had taken its place. Only this one looks at the link itself.
        EXPECT_TRUE(fs::is_symlink(link));
        // A failure leaves the file behind the link as it was.
        writeFile(target, "kept");
        writeFile(packed + ".bad", "not gzip");
        EXPECT_NE(converter.ungzipFile(packed + ".bad", link), 0);
        EXPECT_EQ(readFile(target), "kept");
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST_F(ConverterFiles, PipeWithoutReaderIsAnErrorNotAWait) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A plain open of a pipe for writing waits until somebody reads, so a converter that opened it
    // that way would hang the test here.
    EXPECT_THAT(takeError(converter.ungzipFile(packed, pipe)).message, StartsWith("Not able to ungzip the file. "));
    EXPECT_THAT(takeError(converter.gzipFile(plain, pipe)).message, StartsWith("Not able to gzip the file. "));
}

TEST_F(ConverterFiles, PipeWhoseReaderLeavesIsAnErrorAndTheHostLives) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    ASSERT_EQ(converter.zipFile(plain, folder / "zipped"), 0);
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Kept as functions because each must start only after the loop has opened the reader. Called
    // while the table is built, they would meet a pipe without a reader and fail for another
    // reason.
    const std::pair<std::function<int()>, const char*> operations[] = {
        {[&] { return converter.ungzipFile(packed, pipe); }, "Not able to ungzip the file. "},
        {[&] { return converter.gzipFile(plain, pipe); }, "Not able to gzip the file. "},
        {[&] { return converter.zipFile(plain, pipe); }, "Not able to zip the file. "},
        {[&] { return converter.unzipFile(folder / "zipped", pipe); }, "Not able to unzip the file. "},
    };
    for (const auto& [operation, message] : operations) {
        // The reader takes ten bytes and goes.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::jthread leaving([reader] {
            char bytes[10];
            size_t taken = 0;
            // While no writer has opened the pipe, a non-blocking read reports the end of the data
            // at once, and the thread would leave before the converter arrived. Waiting for POLLIN
            // first makes sure that bytes are there.
            pollfd ready{reader, POLLIN, 0};
            while (taken<sizeof bytes&& ::poll(&ready, 1, -1)> 0) {
                const ssize_t count = ::read(reader, bytes + taken, sizeof bytes - taken);
                if (count <= 0) break;
                taken += static_cast<size_t>(count);
            }
            ::close(reader);
        });
        // Writing to a pipe that has lost its last reader raises SIGPIPE, which by default ends
        // the process. Getting as far as this message shows that the signal was kept from the
        // host. The thread is joined at the end of the round, before the next reader opens.
        EXPECT_THAT(takeError(operation()).message, AllOf(StartsWith(message), EndsWith(": Broken pipe")));
    }
}

TEST_F(ConverterFiles, DecompressionThatFailsAfterThePipesReaderLeftIsAnErrorAndTheHostLives) {
    // Short enough that what was decoded before the failure is still buffered when the reader goes.
    std::string text;
    // At most nine bytes a line (the last number is 1999 * 7919 = 15830081), so below 18,000 bytes
    // in all.
    for (int line = 0; line < 2'000; ++line) text += std::to_string(line * 7'919) + '\n';
    writeFile(plain, text);
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    const std::string gzipped = readFile(packed);
    ASSERT_EQ(converter.zipFile(plain, packed), 0);
    const std::string zlib = readFile(packed);
    // Cuts the checksum part off the end: eight bytes for gzip (CRC-32 and length), four for zlib
    // (Adler-32).
    const auto body = [](const std::string& bytes, size_t trailer) { return bytes.substr(0, bytes.size() - trailer); };

    struct Case {
        const char* message;
        std::string body;     ///< Written while the reader is there.
        std::string trailer;  ///< Written once it has gone; empty where the data stop early.
    };
    // Each format fails in two ways after its data have been decoded: the source ends without a
    // trailer, or the trailer holds a wrong checksum. The second gzip case keeps the true length,
    // so the checksum alone is at fault.
    const Case cases[] = {
        {"Not able to ungzip the file. ", body(gzipped, 8), ""},
        {"Not able to ungzip the file. ", body(gzipped, 8), "\x01\x02\x03\x04" + gzipped.substr(gzipped.size() - 4)},
        {"Not able to unzip the file. ", body(zlib, 4), ""},
        {"Not able to unzip the file. ", body(zlib, 4), "\x01\x02\x03\x04"},
    };
    const std::string source = folder / "source";
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const auto& [message, head, trailer] : cases) {
        // Opening a pipe for reading and writing does not wait for the other side on Linux. It
        // also keeps a writer present, so the converter waits for more input instead of seeing the
        // end too soon.
        const int writer = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_GE(reader, 0);
        // Nobody reads yet, so the whole body must fit into the pipe; a longer one would block
        // this thread before the converter is started.
        ASSERT_EQ(::write(writer, head.data(), head.size()), std::ssize(head));
        const bool isGzip = std::string_view(message).find("ungzip") != std::string_view::npos;
        auto result = std::async(std::launch::async, [&] {
            return isGzip ? converter.ungzipFile(source, pipe) : converter.unzipFile(source, pipe);
        });
        // The first decoded bytes arrive, and the reader goes while the rest wait in the buffer.
        pollfd ready{reader, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 60'000), 1);
        ::close(reader);
        // Written only after the reader has closed. Until now the converter lacked the trailer and
        // could not finish, which fixes the order: first the reader goes, then decompression
        // fails.
        ASSERT_EQ(::write(writer, trailer.data(), trailer.size()), std::ssize(trailer));
        ::close(writer);
        EXPECT_THAT(takeError(result.get()).message, StartsWith(message));
    }
}

TEST_F(ConverterFiles, SourcePipeWithoutWriterEndsAtOnce) {
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // As an empty file: GNU gzip, too, finds its end at once.
    ASSERT_EQ(converter.hashFileWithSHA256(pipe, digest), 0);
    // With no writer the pipe reads as empty, so a digest or compression succeeds, while
    // decompression below fails because an empty file holds no gzip member.
    EXPECT_EQ(digest, converter.hashWithSHA256(""));
    EXPECT_THAT(takeError(converter.ungzipFile(pipe, unpacked)).message, StartsWith("Not able to ungzip the file. "));
    ASSERT_EQ(converter.gzipFile(pipe, packed), 0);
    EXPECT_EQ(test::run({"gzip", "-dc", packed}).output, "");
}

TEST_F(ConverterFiles, DanglingLinkGetsItsFileAndALoopIsAnError) {
    ASSERT_EQ(converter.gzipFile(plain, packed), 0);
    namespace fs = std::filesystem;
    const std::string link = folder / "link";
    const std::string chain = folder / "chain";
    // Both targets are relative, so they must be resolved against the directory of the link and
    // not the working directory. The path is chain, then link, then target, which does not exist
    // until the call creates it.
    fs::create_symlink("target", link);
    fs::create_symlink("link", chain);
    ASSERT_EQ(converter.ungzipFile(packed, chain), 0);
    EXPECT_TRUE(fs::is_symlink(chain) && fs::is_symlink(link));
    EXPECT_TRUE(readFile(folder / "target") == content);

    const std::string loop = folder / "loop";
    fs::create_symlink("loop", loop);
    // The link names itself, so following it has no end. The call must give up with an error and
    // must not put a file in place of the link.
    EXPECT_THAT(takeError(converter.ungzipFile(packed, loop)).message, StartsWith("Not able to ungzip the file. "));
    EXPECT_TRUE(fs::is_symlink(loop));
}

TEST_F(ConverterFiles, WorkInProgressHasNoNameBesideTheDestination) {
    // A process that is killed while it writes leaves nothing behind, so nothing may stand there now.
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Holds the writing thread back from closing the pipe until the looks are done. As long as the
    // pipe is open, the converter cannot see the end of its source and cannot finish the
    // destination.
    std::promise<void> done;
    std::jthread writing([&, finished = done.get_future()] {
        // More than one block, so that the destination is open while the rest is awaited.
        for (std::string_view rest = std::string_view(content).substr(0, 100'000); !rest.empty();) {
            const ssize_t count = ::write(writer, rest.data(), rest.size());
            if (count <= 0) break;
            rest.remove_prefix(static_cast<size_t>(count));
        }
        finished.wait();
        ::close(writer);
    });
    std::jthread compressing([&] { EXPECT_EQ(converter.gzipFile(pipe, packed), 0); });
    for (int look = 0; look < 50; ++look) {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            // Neither the finished name nor a temporary one may show up: the destination gets its
            // name only when the work is complete. The 50 looks cover at least 100 milliseconds.
            EXPECT_THAT(entry.path().filename().string(), testing::AnyOf("pipe", "plän"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.set_value();
    // Joined here and not left to the destructor, because the next line reads the file that this
    // thread completes.
    compressing.join();
    EXPECT_EQ(test::run({"gzip", "-dc", packed}).output, content.substr(0, 100'000));
}

}  // namespace
