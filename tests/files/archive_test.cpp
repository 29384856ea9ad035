/*
 * Runs the tar service on archives from three sources: the service itself, peers such as GNU tar,
 * bsdtar and Python's tarfile, and blocks put together by hand with the small builders below. The
 * outcome is judged with diff or tar, or by reading the extracted files. The fixtures share one
 * temporary folder, one archive path and one stream, which open() switches between writing and
 * reading. Several readers often run in a row on that open stream, so the tests rely on a reader
 * to begin at the front by itself. Archives store names with slashes, and the lists return them
 * with backslashes.
 */
#include <fstream>
#include <functional>
#include <numeric>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qz/qz.h>

#include "support/files.h"
#include "support/process.h"
#include "support/services.h"
#include "support/swapper.h"

namespace {

using namespace test;
using namespace std::string_literals;
using QZ::FileStream::OpenType;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

/// A header block with the given fields, its checksum left out: the reader does not look at it.
std::string headerBlock(const std::string& name, const std::string& size, char type = '0',
                        const std::string& linkName = "") {
    // Each replace takes out as many bytes as it puts in, so the block stays 512 bytes long and
    // the later offsets hold. The name starts at 0, the size is octal text at 124, the type is one
    // byte at 156 and the link name starts at 157. What is not given stays zero.
    std::string block(512, '\0');
    block.replace(0, name.size(), name).replace(124, size.size(), size).replace(157, linkName.size(), linkName);
    block[156] = type;
    return block;
}

/// An entry whose data is `data`, padded to whole blocks.
std::string entry(const std::string& name, char type, const std::string& data, const std::string& linkName = "") {
    // Twelve bytes hold eleven octal digits and the closing zero, which is enough for a 32-bit
    // size. Nine bytes of data give "11".
    char size[12];
    std::snprintf(size, sizeof size, "%o", static_cast<unsigned>(data.size()));
    // The outer remainder is for data that already ends on a block boundary: 3 bytes get 509 bytes
    // of padding, while 512 bytes, or none, get (512 - 0) % 512 = 0 instead of a whole extra
    // block.
    return headerBlock(name, size, type, linkName) + data + std::string((512 - data.size() % 512) % 512, '\0');
}

/// A pax record: its length counts its own digits.
std::string paxRecord(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    // The search starts at the smallest length that could be right, one digit plus the body. For
    // the key path and the value two the body has 10 bytes: 11 fails, as its two digits make 12,
    // and 12 agrees with itself, so the record reads "12 path=two" and a newline.
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    return std::to_string(length) + body;
}

// Members are destroyed in reverse order, so the stream and the service are gone before dir. path
// is built from dir, which therefore has to stay declared ahead of it.
struct Archive : testing::Test {
    Archive() {
        // The name is not ASCII and the content begins with a UTF-8 byte order mark, so a reader
        // or writer that drops or converts either one shows up in the later diff.
        writeFile(dir / "d/日本語のファイルの名前", "\xEF\xBB\xBFx");
        // The size is not a multiple of 512: 700,001 % 512 = 97, so the last block of the entry
        // carries 415 bytes of padding that must not reach the extracted file.
        writeFile(dir / "d/sub/y", std::string(700'001, 'y'));
    }

    // Closes whatever is open first, so that one stream can write an archive and then read it
    // back. The result of closeFile is left alone, since on the first call there is nothing open.
    // The check is an EXPECT because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    ICSFileStream* open(OpenType type) {
        stream->closeFile();
        EXPECT_EQ(stream->openFile(path, type, true, false), 0);
        return stream.get();
    }

    TempDirectory dir;
    std::string path = dir / "a.tar";
    std::unique_ptr<ICSArchiveService> tar = own(app()->obtainCSArchiveServiceFactory()->create());
    std::unique_ptr<ICSFileStream> stream = own(app()->obtainCSFileStreamFactory()->create());
};

TEST_F(Archive, GnuTarExtractsOurs) {
    // The link leads back to the folder that holds it, so a walk that followed links would go
    // round in circles. The list of folders below has no "top\\loop".
    fs::create_symlink(dir / "d", dir / "d/loop");
    ASSERT_EQ(tar->addDirectory(open(OpenType::Write), dir / "d", "top", {}), 0);
    Names names;
    tar->listDirectories(open(OpenType::Read), names);
    EXPECT_EQ(names, (Names{"top", "top\\sub"}));
    // Without an unpacked tree the diff below would say nothing, hence ASSERT here and EXPECT
    // there.
    ASSERT_EQ(run({"tar", "xf", path, "-C", dir.path()}).exitCode, 0);
    // The link exists only in the original tree, so diff has to leave it out or it would count as
    // a difference.
    EXPECT_EQ(run({"diff", "-r", "-x", "loop", dir / "d", dir / "top"}).exitCode, 0);
}

TEST_F(Archive, ExtractsGnuTarsExceptLinks) {
    // A link out of the tree is passed over without failing the extraction: extractAll still
    // returns 0 and no entry appears in its place.
    fs::create_symlink("/etc", dir / "d/link");
    run({"tar", "--format=ustar", "-cf", path, "-C", dir.path(), "d"});
    EXPECT_TRUE(tar->isValidTar(open(OpenType::Read)));
    ASSERT_EQ(tar->extractAll(stream.get(), dir / "out"), 0);
    EXPECT_EQ(run({"diff", "-r", "-x", "link", dir / "d", dir / "out/d"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "out/d/link"));
    // The folder is found although its case differs and a backslash ends it. With true, the
    // folder's own last name is kept below the destination, so the file lands in part/sub/y; with
    // false, as in later tests, the contents go straight into the destination.
    EXPECT_EQ(tar->extractDirectory(stream.get(), "D\\sub\\", dir / "part", true, ""), 0);
    // The last argument renames the extracted file. An empty one keeps the last part of the stored
    // name, as expectExtractedWhole relies on.
    EXPECT_EQ(tar->extractFile(stream.get(), "d\\sub\\y", dir / "part", "z"), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing 700,001 bytes twice.
    EXPECT_TRUE(readFile(dir / "part/sub/y") == readFile(dir / "part/z"));
}

/// What today's writers store in metadata entries: a long name, a non-ASCII one, a hard link, a symbolic link.
struct PeerArchive : Archive {
    // longName is a member with an initializer, so it is ready before this body runs although it
    // is declared at the end.
    PeerArchive() {
        writeFile(dir / ("t/" + longName), "long");
        writeFile(dir / "t/docs/résumé.txt", "cv");
        fs::create_hard_link(dir / "t/docs/résumé.txt", dir / "t/docs/second");
        fs::create_symlink("résumé.txt", dir / "t/docs/link");
    }

    // Puts the archive at path through the readers and removes what they made, so it can be called
    // once per writer. An ASSERT that fails in here leaves only this function: the caller goes on
    // with its next writer, and the trace tells which one failed.
    void expectExtractedWhole(const std::string& writer) {
        SCOPED_TRACE(writer);
        ASSERT_EQ(tar->extractAll(open(OpenType::Read), dir / "out"), 0);
        EXPECT_EQ(run({"diff", "-r", "-x", "link", dir / "t", dir / "out/t"}).exitCode, 0);
        // exists() on the plain path would follow a link and miss one that leads nowhere;
        // symlink_status looks at the entry itself.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out/t/docs/link")));
        // The single entry is t. A metadata entry extracted as if it were a file would add a
        // second one.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), {}), 1);

        Names files;
        Names folders;
        EXPECT_EQ(tar->listFiles(stream.get(), files), 0);
        EXPECT_EQ(tar->listDirectories(stream.get(), folders), 0);
        // Writers store a folder's entries in the order in which they met them, so the lists are
        // sorted before they are compared.
        std::ranges::sort(files);
        std::ranges::sort(folders);
        // The second name of the hard link counts as a file, and the symbolic link is in neither
        // list.
        EXPECT_EQ(files, (Names{"t\\docs\\résumé.txt", "t\\docs\\second", withBackslashes("t/" + longName)}));
        // The first 65 bytes of longName are "long/" and the 60 letters a, which makes the folder
        // around the file.
        EXPECT_EQ(folders, (Names{"t", "t\\docs", "t\\long", withBackslashes("t/" + longName.substr(0, 65))}));

        // Both names of the hard link, whatever the order in which the writer met them.
        EXPECT_EQ(tar->extractDirectory(stream.get(), "T\\DOCS", dir / "part", true, ""), 0);
        EXPECT_EQ(readFile(dir / "part/DOCS/second"), "cv");
        EXPECT_EQ(readFile(dir / "part/DOCS/résumé.txt"), "cv");
        EXPECT_EQ(tar->extractFile(stream.get(), withBackslashes("t/" + longName), dir / "part", ""), 0);
        EXPECT_EQ(readFile(dir / ("part/" + std::string(60, 'b'))), "long");
        // Leftovers would let the next writer pass on files that it did not deliver, and would
        // spoil the count of entries in out.
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "part");
    }

    // 126 bytes, and no part over 100: every layout can hold it.
    const std::string longName = "long/" + std::string(60, 'a') + "/" + std::string(60, 'b');
};

TEST_F(PeerArchive, ExtractsWhatGnuTarWritesInEachFormat) {
    // With t/ in front the long name has 128 bytes. ustar can still store it, since it splits a
    // name at a slash into two fields.
    for (const std::string format : {"gnu", "pax", "ustar"}) {
        ASSERT_EQ(run({"tar", "--format=" + format, "-cf", path, "-C", dir.path(), "t"}).exitCode, 0);
        expectExtractedWhole("tar --format=" + format);
    }
}

TEST_F(PeerArchive, ExtractsWhatPythonsTarfileWritesInEachFormat) {
    // With -c, sys.argv[0] is "-c", so the archive, the folder and the format follow as 1 to 3.
    // The script changes into the folder so that names are stored relative to it, beginning with
    // t.
    const std::string script =
        "import os, sys, tarfile\n"
        "os.chdir(sys.argv[2])\n"
        "with tarfile.open(sys.argv[1], 'w', format=getattr(tarfile, sys.argv[3])) as archive:\n"
        "    archive.add('t')\n";
    for (const std::string format : {"PAX_FORMAT", "GNU_FORMAT", "USTAR_FORMAT"}) {
        ASSERT_EQ(run({"python3", "-c", script, path, dir.path(), format}).exitCode, 0);
        expectExtractedWhole("tarfile." + format);
    }
}

/// A file of 4 MiB that holds two islands of data and ends in a hole.
struct SparseArchive : Archive {
    SparseArchive() {
        writeFile(dir / "s/disk.img", "");
        // Growing an empty file allocates no data, so everything is a hole until the two writes
        // below.
        fs::resize_file(dir / "s/disk.img", 4 << 20);
        // The in flag is needed along with out: out alone would cut the file back to nothing and
        // lose its 4 MiB length.
        std::fstream file(dir / "s/disk.img", std::ios::in | std::ios::out | std::ios::binary);
        // Neither island ends on a 512-byte boundary: 5000 = 9 * 512 + 392, and 3000 = 5 * 512 +
        // 440. A reader that rounds a region to whole blocks gives a wrong file.
        file.seekp(4096) << std::string(5000, 'A');
        file.seekp(2 << 20) << std::string(3000, 'B');
    }

    // st_blocks counts units of 512 bytes whatever the block size of the file system. A failed
    // stat returns the largest number, so a file that was not extracted cannot pass the "less
    // than" check.
    static uint64_t allocated(const std::string& file) {
        struct stat status = {};
        return ::stat(file.c_str(), &status) == 0 ? status.st_blocks * 512ULL : UINT64_MAX;
    }
};

TEST_F(SparseArchive, ExtractsWhatPeersWriteWithItsHoles) {
    const std::vector<std::vector<std::string>> writers = {
        {"bsdtar", "-cf", path},
        {"tar", "--format=pax", "-S", "--sparse-version=0.0", "-cf", path},
        {"tar", "--format=pax", "-S", "--sparse-version=0.1", "-cf", path},
        {"tar", "--format=pax", "-S", "--sparse-version=1.0", "-cf", path},
        {"tar", "--format=gnu", "-S", "-cf", path},
    };
    // The writer is taken by value because the common arguments are appended to it below.
    for (std::vector<std::string> writer : writers) {
        SCOPED_TRACE(std::accumulate(writer.begin(), writer.end(), std::string(),
                                     [](auto all, auto& word) { return all + word + ' '; }));
        writer.insert(writer.end(), {"-C", dir.path(), "s"});
        ASSERT_EQ(run(writer).exitCode, 0);
        ASSERT_EQ(tar->extractAll(open(OpenType::Read), dir / "out"), 0);
        EXPECT_TRUE(readFile(dir / "out/s/disk.img") == readFile(dir / "s/disk.img"));
        // The islands hold 8000 bytes, so an extraction that keeps the holes stays far below 1
        // MiB, while one that writes the zeros allocates about 4 MiB.
        EXPECT_LT(allocated(dir / "out/s/disk.img"), 1 << 20);
        // The pax variants store the data under a made-up name such as GNUSparseFile.1/f and give
        // the real one in a record. One entry here, and one listed name below, show that the real
        // name was used.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out/s"), {}), 1);
        Names names;
        EXPECT_EQ(tar->listFiles(stream.get(), names), 0);
        EXPECT_EQ(names, Names{"s\\disk.img"});
        EXPECT_EQ(tar->extractFile(stream.get(), "s\\disk.img", dir / "out", "copy"), 0);
        EXPECT_TRUE(readFile(dir / "out/copy") == readFile(dir / "s/disk.img"));
        fs::remove_all(dir / "out");
    }
}

TEST_F(SparseArchive, AMapThatDoesNotFitTheDataIsAnError) {
    const std::string name = paxRecord("GNU.sparse.name", "f");
    // The first map promises 9 bytes at offset 0 but only "abc" follows; its 6 bytes of text and
    // 506 zeros fill exactly one block. The second, 0,3,1, has an offset without a length. The
    // third goes backwards, from 5 to 0. The fourth ends at 8 + 3 = 11, past the size of 9. The
    // last names major version 2 and gives no map.
    const std::string archives[] = {
        // Version 1.0 keeps its map in front of the data.
        entry("x", 'x',
              paxRecord("GNU.sparse.major", "1") + paxRecord("GNU.sparse.minor", "0") + name +
                  paxRecord("GNU.sparse.realsize", "100")) +
            entry("GNUSparseFile.1/f", '0', "1\n0\n9\n" + std::string(506, '\0') + "abc"),
        entry("x", 'x', paxRecord("GNU.sparse.map", "0,3,1") + paxRecord("GNU.sparse.size", "9") + name) +
            entry("GNUSparseFile.1/f", '0', "abc"),
        entry("x", 'x', paxRecord("GNU.sparse.map", "5,3,0,3") + paxRecord("GNU.sparse.size", "9") + name) +
            entry("GNUSparseFile.1/f", '0', "abcdef"),
        entry("x", 'x', paxRecord("GNU.sparse.map", "8,3") + paxRecord("GNU.sparse.size", "9") + name) +
            entry("GNUSparseFile.1/f", '0', "abc"),
        entry("x", 'x', paxRecord("GNU.sparse.major", "2") + name) + entry("GNUSparseFile.1/f", '0', "abc"),
    };
    for (const std::string& archive : archives) {
        writeFile(path, archive);
        EXPECT_FALSE(takeError(tar->extractAll(open(OpenType::Read), dir / "out")).message.empty());
        // An entry whose map is refused must not be unpacked under its stored name instead.
        EXPECT_FALSE(fs::exists(dir / "out/GNUSparseFile.1"));
        // An empty f may remain, since the file may be created before the map turns out wrong, but
        // it must hold no data.
        EXPECT_FALSE(fs::exists(dir / "out/f") && fs::file_size(dir / "out/f") != 0);
    }
}

TEST_F(Archive, OldLayoutAndIncrementalFoldersAreFolders) {
    writeFile(dir / "t/sub/a", "a");
    writeFile(dir / "t/b", "b");
    // The v7 layout has no type for folders and marks them by a slash at the end of the name. With
    // -g, GNU tar gives folders a type of their own and stores a list of their contents as data.
    // Both have to come out as plain folders.
    const std::vector<std::string> writers[] = {
        {"bsdtar", "--format=v7", "-cf", path, "-C", dir.path(), "t"},
        {"tar", "-g", dir / "snapshot", "-cf", path, "-C", dir.path(), "t"},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer[1]);
        ASSERT_EQ(run(writer).exitCode, 0);
        ASSERT_EQ(tar->extractAll(open(OpenType::Read), dir / "out"), 0);
        EXPECT_EQ(run({"diff", "-r", dir / "t", dir / "out/t"}).exitCode, 0);
        Names names;
        EXPECT_EQ(tar->listDirectories(stream.get(), names), 0);
        // The lists append, so names now holds the folders and the files together.
        EXPECT_EQ(tar->listFiles(stream.get(), names), 0);
        std::ranges::sort(names);
        EXPECT_EQ(names, (Names{"t", "t\\b", "t\\sub", "t\\sub\\a"}));
        fs::remove_all(dir / "out");
    }
}

TEST_F(Archive, AGlobalNameReachesNeitherEndBlocksNorNamesTooLongToCreate) {
    // Two zero blocks end an archive. An end block has no name of its own, so a reader that
    // applied the global name first would take it for an entry called "shared".
    const std::string endBlocks(1024, '\0');
    writeFile(path, entry("g", 'g', paxRecord("path", "shared")) + entry("a", '0', "x") + endBlocks);
    Names names;
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(names, Names{"shared"});

    // Giving the name to each of the 300 entries would build 300 MB of text out of an archive of
    // about 1.3 MB. The entries are left out and the listing still succeeds.
    std::string archive = entry("g", 'g', paxRecord("path", std::string(1'000'000, 'n')));
    for (int i = 0; i < 300; ++i) archive += entry("e" + std::to_string(i), '0', "");
    writeFile(path, archive + endBlocks);
    names.clear();
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(names, Names{});
    // Nor a name with a part longer than the system allows.
    writeFile(path, entry("g", 'g', paxRecord("path", "d/" + std::string(300, 'n'))) + entry("a", '0', "x"));
    // The part of 300 bytes is over the 255 that Linux file systems commonly allow, though the
    // whole path is short. This archive also has no end blocks, which the reader accepts.
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(names, Names{});
}

TEST_F(Archive, ALaterGlobalHeaderChangesOnlyTheNamesItGives) {
    // Each global header changes only its own keys. The comment leaves both names alone, so b is
    // "one" linked to "one"; after path=two, c is "two" linked to "one"; after linkpath=two, d is
    // "two" linked to "two".
    writeFile(path, entry("g", 'g', paxRecord("path", "one") + paxRecord("linkpath", "one")) + entry("a", '0', "1") +
                        entry("g", 'g', paxRecord("comment", "c")) + entry("b", '1', "") +
                        entry("g", 'g', paxRecord("path", "two")) + entry("c", '1', "") +
                        entry("g", 'g', paxRecord("linkpath", "two")) + entry("d", '1', ""));
    Names names;
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(names, (Names{"one", "one", "two", "two"}));
    ASSERT_EQ(tar->extractAll(stream.get(), dir / "out"), 0);
    // The entry b links "one" to itself, and replacing it by a fresh file before copying would
    // lose the content.
    EXPECT_EQ(readFile(dir / "out/one"), "1");
    EXPECT_EQ(readFile(dir / "out/two"), "1");
}

TEST_F(Archive, NamesFromMetadataObeyTheRulesOfNames) {
    // out has to exist, or "../evil" below it would fail to resolve and the checks would pass
    // without testing anything.
    fs::create_directories(dir / "out");
    const std::string outside = "../evil";
    // The same escape comes by a pax record, by GNU's long-name entry with its closing zero byte,
    // by a global record with an absolute path, and with a backslash as separator.
    const std::string archives[] = {
        entry("PaxHeaders/x", 'x', paxRecord("path", outside)) + entry("harmless", '0', "bad"),
        entry("././@LongLink", 'L', outside + '\0') + entry("harmless", '0', "bad"),
        entry("g", 'g', paxRecord("path", dir / "evil")) + entry("harmless", '0', "bad"),
        entry("PaxHeaders/x", 'x', paxRecord("path", "..\\evil")) + entry("harmless", '0', "bad"),
    };
    for (const std::string& archive : archives) {
        writeFile(path, archive);
        // Whether the entry is refused with an error or passed over is left open; takeError
        // accepts both, and the checks below look only at the disk.
        takeError(tar->extractAll(open(OpenType::Read), dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "evil"));
        // Once the metadata has given a name, the harmless one in the header no longer counts, not
        // even as a fallback.
        EXPECT_FALSE(fs::exists(dir / "out/harmless"));
    }
    // A link leads to nothing but an earlier file of the archive, and never out of it; a name of
    // separators alone names nothing.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    // In order: a hard link to an absolute path, one that leads from out to the archive itself, a
    // symbolic link, a FIFO, a character device, and a file and a folder whose names are only
    // slashes. They are passed over without an error, so the lists stay empty and extractAll
    // returns 0.
    writeFile(path, entry("a", '1', "", "/etc/passwd") + entry("b", '1', "", "../a.tar") + entry("c", '2', "", "a") +
                        entry("d", '6', "") + entry("e", '3', "") + entry("/", '0', "root") + entry("//", '5', ""));
    Names names;
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(tar->listDirectories(stream.get(), names), 0);
    EXPECT_EQ(names, Names{});
    EXPECT_EQ(tar->extractAll(stream.get(), dir / "out"), 0);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(Archive, HardLinksCopyAtMostSixteenTimesWhatTheArchiveHolds) {
    const std::string content(1 << 16, 'b');
    // The last entry links to a link, so the content has to be carried on through copy. Two copies
    // stay well within the bound.
    std::string archive = entry("big", '0', content) + entry("copy", '1', "", "big") + entry("again", '1', "", "copy");
    writeFile(path, archive);
    ASSERT_EQ(tar->extractAll(open(OpenType::Read), dir / "out"), 0);
    EXPECT_EQ(readFile(dir / "out/again"), content);

    // Now 34 links ask for 34 * 65,536 = 2,228,224 bytes. Sixteen times the content is 1,048,576,
    // and sixteen times the whole archive, 83,456 bytes with its headers, is 1,335,296, so the
    // bound is passed by either count.
    for (int count = 0; count < 32; ++count) archive += entry("more" + std::to_string(count), '1', "", "big");
    writeFile(path, archive);
    Names names;
    // Listing copies nothing, yet it refuses the archive as well, so both readers agree on what is
    // valid.
    EXPECT_FALSE(takeError(tar->listFiles(open(OpenType::Read), names)).message.empty());
    EXPECT_FALSE(takeError(tar->extractAll(stream.get(), dir / "out2")).message.empty());
    EXPECT_FALSE(fs::exists(dir / "out2/more31"));
}

TEST_F(Archive, MalformedOrOversizedMetadataIsAnError) {
    // The first record has 6 bytes but says 5, which cuts off its newline; the second says 99 with
    // 10 bytes there; the third has no equals sign; the fourth is well formed but its size is not
    // a number.
    for (const std::string& records : {"5 a=b\n"s, "99 path=x\n"s, "9 pathx\n"s, paxRecord("size", "12x")}) {
        writeFile(path, entry("x", 'x', records) + entry("file", '0', "data"));
        Names names;
        EXPECT_FALSE(takeError(tar->listFiles(open(OpenType::Read), names)).message.empty()) << records;
        EXPECT_EQ(names, Names{});
    }
    // Octal 10000000 is 8^7 = 2,097,152, exactly the 2 MiB that follow, so the error cannot come
    // from an archive that is cut short.
    writeFile(path, headerBlock("x", "10000000", 'x') + std::string(2 << 20, ' '));
    EXPECT_FALSE(takeError(tar->extractAll(open(OpenType::Read), dir / "out")).message.empty());
}

TEST_F(Archive, ANameTooLongForTheSystemIsRefusedWithoutAWalkDownIt) {
    std::string deep;
    // The path grows to 600,001 bytes with the f, far past the 4096 that Linux takes in one call.
    for (int i = 0; i < 300'000; ++i) deep += "a/";
    writeFile(path, entry("x", 'x', paxRecord("path", deep + "f")) + entry("f", '0', "data"));
    EXPECT_FALSE(takeError(tar->extractAll(open(OpenType::Read), dir / "out")).message.empty());
    // Creating the parents one by one would begin with out/a, so this one check covers the whole
    // walk.
    EXPECT_FALSE(fs::exists(dir / "out/a"));
}

TEST_F(Archive, APaxSizeTakesThePlaceOfTheHeaders) {
    // Octal 7777 is 4095, so by the header's size the reader would skip eight blocks and run past
    // g. By the record's size f is 3 bytes, padded here by 509 to one block, and g follows at
    // once.
    writeFile(path, entry("x", 'x', paxRecord("size", "3")) + headerBlock("f", "7777") + "abc" +
                        std::string(509, '\0') + entry("g", '0', "next"));
    ASSERT_EQ(tar->extractAll(open(OpenType::Read), dir / "out"), 0);
    EXPECT_EQ(readFile(dir / "out/f"), "abc");
    EXPECT_EQ(readFile(dir / "out/g"), "next");
}

TEST_F(Archive, AddingAFifoIsAnErrorAndDoesNotWait) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO in the plain way waits until someone writes to it, and nobody does here, so a
    // wrong open would hang the test instead of failing it.
    EXPECT_FALSE(takeError(tar->addFile(open(OpenType::Write), dir / "fifo", "", {})).message.empty());
    // In a folder the FIFO is passed over instead of failing the call. The folder also holds
    // a.tar, the archive being written, and the walk has to end all the same.
    EXPECT_EQ(tar->addDirectory(stream.get(), dir.path(), "top", {}), 0);
    Names names;
    tar->listFiles(open(OpenType::Read), names);
    EXPECT_EQ(std::ranges::count(names, "top\\fifo"), 0);
}

TEST_F(Archive, ANameThatLooksLikeAByteOrderMarkIsReadAsStored) {
    writeFile(dir / "a", "data");
    // The first four characters are a UTF-7 byte order mark. A reader that guesses the encoding of
    // names would drop them; here only the slash turns into a backslash.
    ASSERT_EQ(tar->addFile(open(OpenType::Write), dir / "a", "+/v8name", {}), 0);
    Names names;
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(names, Names{"+\\v8name"});
}

TEST_F(Archive, NothingLandsOutsideTheDestination) {
    fs::create_directories(dir / "out");
    // The link inside the destination leads back to dir, so "link/evil" would become dir/evil
    // although the name contains no "..".
    fs::create_symlink(dir.path(), dir / "out/link");
    for (const std::string& name : Names{"../evil", "..\\evil", dir / "evil", "link/evil"}) {
        // Only the name is set. A zero type byte is the old mark of a regular file, and an empty
        // size field counts as 0.
        writeFile(path, name + std::string(512 - name.size(), '\0'));
        takeError(tar->extractAll(open(OpenType::Read), dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "evil")) << name;
    }
    // Nor through a link where the root of an extracted folder would be.
    writeFile(path, entry("d/evil", '0', "bad"));
    // The last argument names the folder to create in the destination. It is the existing link, so
    // writing below it would put evil into dir.
    takeError(tar->extractDirectory(open(OpenType::Read), "d", dir / "out", true, "link"));
    EXPECT_FALSE(fs::exists(dir / "evil"));
}

/// A tree "t/sub" of many files that hold "inside", and a folder "outside" of as many that hold
/// "outside", which a link waits for away from every walk: the stage on which a folder of a walk is
/// swapped for that link.
struct SwappedArchive : Archive {
    static constexpr int kFiles = 50;

    // Sets the stage anew before each walk but keeps the tree once it is made. outside stays empty
    // for extraction, where a single file in it is an escape, and is filled for packing, where its
    // files are recognized by their content.
    void prepare(bool isOutsideFull) {
        for (const std::string& made : {dir / "out", dir / "spare", outside}) fs::remove_all(made);
        fs::create_directories(outside);
        // Asked before the loop, since the first file written creates t/sub and would stop the
        // others.
        const bool isTreeMade = fs::exists(dir / "t/sub");
        for (int i = 0; i < kFiles; ++i) {
            if (!isTreeMade) writeFile(dir / "t/sub/f" + std::to_string(i), "inside");
            if (isOutsideFull) writeFile(outside + "/f" + std::to_string(i), "outside");
        }
        fs::create_directories(dir / "spare");
        fs::create_symlink(outside, spare);
    }

    struct Walk {
        std::string name;
        std::function<void()> walk;
    };

    const std::string outside = dir / "outside";
    const std::string spare = dir / "spare/link";
};

TEST_F(SwappedArchive, ExtractionWritesNothingOutsideWhenAFolderIsSwappedForALink) {
    prepare(false);
    ASSERT_EQ(run({"tar", "cf", path, "-C", dir.path(), "t"}).exitCode, 0);
    // The swap comes as the extraction opens the folder to write into it. No peer judges this: GNU tar opens
    // each file by its name and writes nearly all of them through the link, and bsdtar, which looks
    // at each folder before it opens by the name, lets one through now and then.
    const std::vector<Walk> walks = {
        {"extractAll", [&] { takeError(tar->extractAll(open(OpenType::Read), dir / "out")); }},
        {"extractDirectory",
         [&] { takeError(tar->extractDirectory(open(OpenType::Read), "t", dir / "out", false, "")); }},
    };
    for (const auto& [name, walk] : walks) {
        prepare(false);
        // extractDirectory is called with false, so the contents of t go straight into out, and
        // the folder to swap is out/sub instead of out/t/sub.
        const std::string watched = name == "extractDirectory" ? dir / "out/sub" : dir / "out/t/sub";
        // The folder must exist before the walk so that it can be watched, and the extraction has
        // to accept it as it is.
        fs::create_directories(watched);
        {
            // The block keeps the swapper alive for just the walk, so it is gone before the files
            // are counted.
            const Swapper swapper(watched, spare);
            walk();
            // If no swap happened, the count of files outside would be 0 for the wrong reason.
            ASSERT_TRUE(swapper.hasSwapped()) << name;
        }
        EXPECT_EQ(filesBelow(outside), 0U) << name << " wrote outside the destination";
        // The folder that was opened, where the exchange put it, got its files all the same.
        EXPECT_EQ(filesBelow(dir / "spare", "inside"), size_t{kFiles}) << name;
    }
}

TEST_F(SwappedArchive, PackingTakesNothingFromOutsideWhenAFolderIsSwappedForALink) {
    const std::vector<Walk> walks = {
        {"tar cf",
         [&] {
             // The exit code is left alone: tar may complain about a folder that changed under it,
             // and only what it packed matters.
             run({"tar", "cf", path, "-C", dir.path(), "t"});
         }},
        {"addDirectory", [&] { takeError(tar->addDirectory(open(OpenType::Write), dir / "t", "", {})); }},
    };
    for (const auto& [name, walk] : walks) {
        prepare(true);
        {
            // The swap comes as the folder is opened to be read.
            const Swapper swapper(dir / "t/sub", spare);
            walk();
            ASSERT_TRUE(swapper.hasSwapped()) << name;
        }
        // The archive has to be complete on disk before tar reads it.
        stream->closeFile();
        fs::create_directories(dir / "out");
        ASSERT_EQ(run({"tar", "xf", path, "-C", dir / "out"}).exitCode, 0) << name;
        EXPECT_EQ(filesBelow(dir / "out", "outside"), 0U) << name << " packed files from outside the tree";
        // Put the tree back as it was.
        if (fs::is_symlink(dir / "t/sub")) {
            ASSERT_EQ(renameat2(AT_FDCWD, (dir / "t/sub").c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE), 0);
        }
    }
}

TEST_F(Archive, RefusesWhatDoesNotFit) {
    // The header has 100 bytes for the name, so this one would leave no room for a closing zero
    // byte.
    EXPECT_NE(tar->addFile(open(OpenType::Write), dir / "d/sub/y", std::string(100, 'n'), {}), 0);
    // 8 GiB is 8^11, one more than the largest number that eleven octal digits can hold. Growing
    // the file only adds a hole, so it takes no space on the disk.
    fs::resize_file(dir / "d/sub/y", 8ULL << 30);
    EXPECT_NE(tar->addFile(stream.get(), dir / "d/sub/y", "", {}), 0);
    const auto shrink = "/sys/devices/system/cpu/online";  // Holds less than its size says.
    // The header with the size is written before the data, so a file that ends early cannot fill
    // its entry and has to be an error.
    EXPECT_NE(tar->addFile(stream.get(), shrink, "", {}), 0);
}

TEST_F(Archive, ASizeBeyondTheArchiveIsAnErrorForEveryReader) {
    // The type byte stays zero, so both entries are regular files in the old layout.
    const auto header = [](const std::string& name, const std::string& size) {
        return std::string(512, '\0').replace(0, name.size(), name).replace(124, size.size(), size);
    };
    // Octal 1001 is 513, one more than the 512 bytes that follow. The second size fills the field
    // with twelve digits and no closing zero. The third has the high bit set, which GNU tar uses
    // for binary numbers, and reads as -1.
    for (const std::string& size : Names{"1001", "777777777777", std::string(12, '\xFF')}) {
        writeFile(path, header("d/good", "0") + header("d/bad", size) + std::string(512, 'x'));
        Names names;
        EXPECT_NE(tar->listFiles(open(OpenType::Read), names), 0);
        EXPECT_NE(tar->listDirectories(stream.get(), names), 0);
        // Neither list is cleared on an error: the entry before the bad one stays, and the bad one
        // is not added.
        EXPECT_EQ(names, Names{"d\\good"});
        EXPECT_NE(tar->extractAll(stream.get(), dir.path()), 0);
        EXPECT_NE(tar->extractDirectory(stream.get(), "d", dir / "d", false, ""), 0);
        EXPECT_NE(tar->extractFile(stream.get(), "d\\bad", dir / "d", ""), 0);
        // For a name that is not in the archive, the reader reports just that and not the size it
        // stumbled over.
        EXPECT_EQ(takeError(tar->extractFile(stream.get(), "later", dir / "d", "")).message,
                  "Can't find specified file in tar");
        EXPECT_FALSE(fs::exists(dir / "d/bad"));
    }
}

TEST_F(Archive, AnArchiveCutBehindTheMetadataOfAnEntryIsTruncated) {
    writeFile(dir / "t/a", "data");
    ASSERT_EQ(run({"tar", "--format=pax", "-cf", path, "-C", dir.path(), "t/a"}).exitCode, 0);
    // GNU tar gives every entry an extended header of its own: cut the archive right behind it.
    writeFile(path, readFile(path).substr(0, 1024));
    Names names;
    // Listing accepts the cut archive with no names, while both ways of extracting report it.
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(names, Names{});
    EXPECT_FALSE(takeError(tar->extractAll(stream.get(), dir / "out")).message.empty());
    EXPECT_FALSE(takeError(tar->extractDirectory(stream.get(), "t", dir / "out", false, "")).message.empty());
    // A global header may stand alone.
    writeFile(path, entry("g", 'g', paxRecord("comment", "none")));
    EXPECT_EQ(tar->extractAll(open(OpenType::Read), dir / "out"), 0);
}

TEST_F(Archive, WritesTheHeaderByteForByte) {
    writeFile(dir / "a.txt", "hello");
    ASSERT_EQ(tar->addFile(open(OpenType::Write), dir / "a.txt", "", {}), 0);
    ASSERT_EQ(stream->closeFile(), 0);
    // One block of header and one of data. No end blocks are expected, as neither addFile nor
    // closeFile writes them.
    std::string expected(1024, '\0');
    // The checksum adds up the header's bytes, with its own eight taken as spaces: 495 for the
    // name, 158 for the mode, 53 for the size, 256 for the spaces, 48 for the type and 559 for
    // "ustar" make 1569, octal 3041. The s suffix keeps the zero byte inside the literal.
    const std::pair<size_t, std::string> fields[] = {{0, "a.txt"}, {100, "644"},   {124, "5"},    {148, "3041\0   "s},
                                                     {156, "0"},   {257, "ustar"}, {512, "hello"}};
    for (const auto& [offset, text] : fields) expected.replace(offset, text.size(), text);
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(Archive, AFilterLeavesOutFilesAndWholeFolders) {
    // The path of this file does not end in "skip", so it stays out only if the refused folder is
    // not entered at all.
    writeFile(dir / "d/skip/below", "");
    writeFile(dir / "d/sub/skip", "");
    const auto keeps = [](const std::string& onDisk) { return !onDisk.ends_with("skip"); };
    ASSERT_EQ(tar->addDirectory(open(OpenType::Write), dir / "d", "", keeps), 0);
    // A file that the filter refuses is no failure: the call returns 0 and adds nothing.
    ASSERT_EQ(tar->addFile(stream.get(), dir / "d/sub/skip", "", keeps), 0);
    Names names;
    EXPECT_EQ(tar->listFiles(open(OpenType::Read), names), 0);
    EXPECT_EQ(tar->listDirectories(stream.get(), names), 0);
    // The names are compared unsorted, files first because they were listed first, so the order of
    // the entries is checked too.
    EXPECT_EQ(names, (Names{"d\\日本語のファイルの名前", "d\\sub\\y", "d", "d\\sub"}));
}

}  // namespace
