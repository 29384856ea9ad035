/*
 * Checks the in-memory operations of the data converter: code pages, Unicode comparison, line
 * endings, URL, MIME, hex, Base32 and Base64 coding, digests, compression and UUIDs. Expected
 * values are published vectors or come from Python, iconv and gzip, run as child processes. Data
 * mostly travel to and from these programs as hex, one line or word per item, so both sides must
 * go through the items in the same order. The hex functions of the converter do that work, so a
 * change to them can make code page tests fail too. A shared fixture wraps inputs in buffers and
 * unwraps the results.
 */
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <gmock/gmock.h>

#include <qz/text/ics_data_converter.h>

#include "support/files.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using namespace std::string_literals;
using QZ::DataConverter::HMACAlgorithm;
using QZ::DataConverter::NormalizationForm;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Encodes by hand, so the expected text does not depend on the converter under test. It covers
// characters up to U+FFFF, three bytes at most. Callers must leave out the surrogates 0xD800 to
// 0xDFFF, which have no valid UTF-8 form.
void appendUtf8(std::string& text, char32_t character) {
    if (character < 0x80) {
        text += static_cast<char>(character);
    } else if (character < 0x800) {
        // For U+00E4 the upper bits give 0xC0 | 3 = 0xC3 and the lower six give 0x80 | 0x24 =
        // 0xA4.
        text += {static_cast<char>(0xC0 | character >> 6), static_cast<char>(0x80 | (character & 0x3F))};
    } else {
        // For U+65E5 the parts are 6, 0x17 and 0x25, which give E6 97 A5.
        text += {static_cast<char>(0xE0 | character >> 12), static_cast<char>(0x80 | (character >> 6 & 0x3F)),
                 static_cast<char>(0x80 | (character & 0x3F))};
    }
}

std::string repeated(const std::string& text, size_t times) {
    std::string result;
    while (times-- > 0) result += text;
    return result;
}

class Converter : public testing::Test {
protected:
    // Names code page 1252 on purpose. The coding, digest and compression functions must work on
    // the bytes as they stand; one that first converted to UTF-8 would turn a byte such as 0xFF
    // into two and miss the expected value.
    static COBuffer buffer(const std::string& bytes) { return {bytes.data(), bytes.size(), 1252}; }

    // Takes over the returned buffer and copies its bytes out, so the caller must not use the
    // pointer again. A null result becomes "(null)", which keeps it apart from an empty buffer.
    // Results are also expected to name no code page, that is, encoding 0.
    static std::string take(COBuffer* result) {
        if (!result) return "(null)";
        EXPECT_EQ(result->getEncoding(), 0);
        return std::string(test::own(result)->view());
    }

    /// Checks the string, range and buffer forms that `call` chooses between.
    static void expectInEveryForm(auto call, const Pairs& cases) {
        // The callable has to be generic, since it is called with three argument types and
        // overload resolution picks the converter function for each. The string form returns a
        // string; the other two return a buffer that take unwraps.
        for (const auto& [input, expected] : cases) {
            EXPECT_EQ(call(input), expected);
            EXPECT_EQ(take(call(CORangedBuffer(input.data(), input.size()))), expected);
            EXPECT_EQ(take(call(buffer(input))), expected);
        }
    }

    // Works on its own copy, so a test can use one table for encoding and, turned round, for
    // decoding. Inputs that decode to the same bytes in several spellings need a table of their
    // own.
    static Pairs reversed(Pairs cases) {
        for (auto& [first, second] : cases) first.swap(second);
        return cases;
    }

    ICSDataConverter& converter = *test::app()->obtainCSDataConverterFactory()->obtainCSDataConverter();
};

TEST_F(Converter, ConvertsBetweenCodePages) {
    // Each row is checked in both directions, so the encoded form must be the one that the
    // converter itself writes. The s suffix keeps the zero byte inside the first row. Byte 0x80 is
    // the euro sign in 1252 but the control U+0080 in 28591. The last row shows a stateful
    // encoding: ESC $ B opens the two-byte mode and ESC ( B returns to ASCII.
    const std::tuple<int, std::string, std::string> cases[] = {{1252, "\xE4\0\x80"s, "ä\0€"s},
                                                               {28591, "\xE4\x80", "ä\xC2\x80"},
                                                               {1251, "\xDF", "Я"},
                                                               {20866, "\xF1", "Я"},
                                                               {437, "\x84", "ä"},
                                                               {37, "\xC1", "A"},
                                                               {932, "\x93\xFA\\", "日\\"},
                                                               {936, "\xD6\xD0", "中"},
                                                               {949, "\xC7\xD1", "한"},
                                                               {950, "\xA4\xA4", "中"},
                                                               {51932, "\xC6\xFC", "日"},
                                                               {50220, "\x1B$BF|\x1B(B", "日"}};
    for (const auto& [codePage, encoded, utf8] : cases) {
        SCOPED_TRACE(codePage);
        EXPECT_TRUE(converter.isCodePageValid(codePage));
        EXPECT_EQ(converter.convertToUTF8(encoded, codePage), utf8);
        EXPECT_EQ(converter.convertFromUTF8(utf8, codePage), encoded);
    }
    // Neither side is UTF-8 here: 0xE4 is "ä" in 1252, which 437 holds at 0x84.
    EXPECT_EQ(converter.convertCodePage("\xE4", 1252, 437), "\x84");
    // Target 0 stands for UTF-8, so the result is the two bytes of "ä".
    EXPECT_EQ(converter.convertCodePage("\xE4", 1252, 0), "ä");
}

/// For each single-byte code page that Python knows by its number: the number, then for every byte the
/// character that it reads as, or "-" where the code page leaves the byte undefined.
constexpr const char* kPythonCodePages = R"(
import codecs, importlib
for number in range(1, 65536):
    try:
        name = codecs.lookup("cp%03d" % number).name
        table = importlib.import_module("encodings." + name.replace("-", "_")).decoding_table
    except (LookupError, ImportError, AttributeError):
        continue
    print(number, " ".join("-" if c == "\ufffe" else "%x" % ord(c) for c in table))
)";

TEST_F(Converter, SingleByteCodePagesAgreeWithPython) {
    const test::Outcome outcome = test::run({QZ_TEST_PYTHON, "-c", kPythonCodePages});
    ASSERT_EQ(outcome.exitCode, 0);
    std::istringstream lines(outcome.output);
    size_t compared = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        int codePage = 0;
        cells >> codePage;
        // Python also knows a few numbers that are no Windows code page, such as 154 and 1051.
        if (!converter.isCodePageValid(codePage)) continue;
        // Counts the code pages that both sides know. The check after the loop needs this, because
        // a script that printed nothing would otherwise let the test pass without comparing
        // anything.
        ++compared;
        std::map<std::string, std::vector<std::string>> bytesOf;  // A character may stand for several bytes.
        std::vector<std::pair<std::string, std::string>> table;
        // A cell is read for each of the 256 bytes before an undefined one is skipped; skipping
        // without reading would shift the rest of the line by one.
        for (int byte = 0; byte < 256; ++byte) {
            std::string cell;
            cells >> cell;
            if (cell == "-") continue;
            std::string character;
            appendUtf8(character, static_cast<char32_t>(std::stoul(cell, nullptr, 16)));
            const std::string bytes(1, static_cast<char>(byte));
            table.emplace_back(bytes, character);
            // Collects the bytes that read as the same character. Writing that character may
            // produce any one of them, so the second check below accepts the whole list.
            bytesOf[character].push_back(converter.encodeToHex(bytes));
        }
        for (const auto& [bytes, character] : table) {
            // Compared as hex, so that a mismatch on a control character or a broken sequence can
            // be read in the test output.
            EXPECT_EQ(converter.encodeToHex(converter.convertToUTF8(bytes, codePage)), converter.encodeToHex(character))
                << codePage << " byte " << converter.encodeToHex(bytes);
            EXPECT_THAT(converter.encodeToHex(converter.convertFromUTF8(character, codePage)),
                        testing::AnyOfArray(bytesOf[character]))
                << codePage << " character " << converter.encodeToHex(character);
        }
    }
    EXPECT_GE(compared, 38U);
}

// A character outside the table is written as Python writes it, or as a byte that reads back as it
// (ICU keeps the unassigned controls of the Windows code pages); never as a byte that reads as another.
TEST_F(Converter, CharactersOutsideASingleByteCodePageAreNotWrittenAsAnother) {
    const test::Outcome outcome = test::run({QZ_TEST_PYTHON, "-c", R"(
import codecs, importlib
text = "".join(chr(c) for c in range(1, 0x10000) if not 0xD800 <= c < 0xE000)
for number in range(1, 65536):
    try:
        name = codecs.lookup("cp%03d" % number).name
        importlib.import_module("encodings." + name.replace("-", "_")).decoding_table
    except (LookupError, ImportError, AttributeError):
        continue
    print(number, text.encode("cp%03d" % number, "replace").hex())
)"});
    ASSERT_EQ(outcome.exitCode, 0);
    std::string text;
    std::vector<std::string> characters;
    for (char32_t character = 1; character < 0x10000; ++character) {
        // Leaves out the same range as the Python script. Both sides then hold 65535 - 2048 =
        // 63487 characters in the same order, and an index into one result is valid in the other.
        if (character >= 0xD800 && character < 0xE000) continue;
        characters.emplace_back();
        appendUtf8(characters.back(), character);
        text += characters.back();
    }
    std::istringstream lines(outcome.output);
    size_t compared = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        int codePage = 0;
        std::string hex;
        cells >> codePage >> hex;
        if (!converter.isCodePageValid(codePage)) continue;
        ++compared;
        const std::string expected = converter.decodeFromHex(hex);
        const std::string written = converter.convertFromUTF8(text, codePage);
        // One byte per character is what makes the index below meaningful. A dropped character or
        // one written as two bytes would shift everything after it, so the test stops here.
        ASSERT_EQ(written.size(), expected.size()) << codePage;
        for (size_t index = 0; index < written.size(); ++index) {
            // Equal bytes settle the matter, including the "?" that both sides write for a
            // character outside the table. Where they differ, the byte must read back as the very
            // character that it was written for.
            if (written[index] == expected[index]) continue;
            EXPECT_EQ(converter.convertToUTF8(written.substr(index, 1), codePage), characters[index])
                << codePage << " character " << converter.encodeToHex(characters[index]) << " written as "
                << converter.encodeToHex(written.substr(index, 1));
        }
    }
    // Guards against a run in which few or no code pages were compared.
    EXPECT_GE(compared, 38U);
}

TEST_F(Converter, InvisibleCharactersAreConvertedLikeAnyOther) {
    // The characters that Unicode leaves invisible by default, from its list of them.
    const std::string ignorables =
        "\u00AD\u034F\u061C\u115F\u1160\u17B4\u180B\u180E\u200B\u200C\u200D"
        "\u200E\u200F\u202A\u202E\u2060\u2064\u2066\u206F\u3164\uFE00\uFE0F"
        "\uFEFF\uFFA0\U0001BCA0\U0001D173\U000E0001\U000E0020\U000E0FFF";
    const int codePages[] = {1252, 1250, 1251, 1253, 1255, 1256, 437, 850, 866, 874, 37};
    std::vector<std::string> command = {QZ_TEST_PYTHON, "-c", R"(
import sys
text = bytes.fromhex(sys.argv[1]).decode()
for code_page in sys.argv[2:]:
    name = "cp%03d" % int(code_page)
    print(text.encode(name, "replace").hex().upper(), ("a" + text + "b").encode(name, "replace").hex().upper())
)",
                                        converter.encodeToHex(ignorables)};
    // The order of these arguments fixes the order of the output lines, which the loop below reads
    // without a code page number to check against.
    for (const int codePage : codePages) command.push_back(std::to_string(codePage));
    const test::Outcome outcome = test::run(command);
    ASSERT_EQ(outcome.exitCode, 0);
    std::istringstream lines(outcome.output);
    for (const int codePage : codePages) {
        std::string alone;
        std::string between;
        // Two words per line: the characters on their own, then between "a" and "b". Neither can
        // be empty, since Python writes "?" for what it cannot encode, so reading by white space
        // stays in step.
        lines >> alone >> between;
        // Several times: the result depends on the text alone.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(converter.encodeToHex(converter.convertFromUTF8(ignorables, codePage)), alone) << codePage;
            // Goes through the general function with UTF-8 named as the source, so both ways into
            // the conversion are covered. The letters at the sides would show a replacement that
            // swallowed or moved its neighbours.
            EXPECT_EQ(converter.encodeToHex(converter.convertCodePage("a" + ignorables + "b", 65001, codePage)),
                      between)
                << codePage;
        }
    }
    // A zero width space has no byte in 1252. It must leave a visible "?" instead of vanishing.
    EXPECT_EQ(converter.convertFromUTF8("\u200B", 1252), "?");
    // Byte 0xAD of 1252 is the soft hyphen. Code page 437 has no place for it, hence "?", while
    // 1250 in the next check holds it at the same byte.
    EXPECT_EQ(converter.convertCodePage("\xAD", 1252, 437), "?");
    EXPECT_EQ(converter.convertCodePage("\xAD", 1252, 1250), "\xAD");
}

// Python judges what the Japanese and Korean code pages write: for each character that its codec of that
// number writes, the same bytes or bytes that it reads back as the character. Where iconv is named too,
// only the characters that it writes as well. Control characters that switch the mode of ISO-2022 are
// not written raw.
constexpr const char* kPythonJudgesEastAsian = R"(
import subprocess, sys
codec, ours = sys.argv[1], open(sys.argv[2]).read().split()
characters = [c for c in range(1, 0x10000) if not 0xD800 <= c < 0xE000 and c != 0x0A]
iconv = set(range(0x10000))
if len(sys.argv) > 3:
    lines = "\n".join(map(chr, characters)).encode("utf-8", "surrogatepass")
    written = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", sys.argv[3]], input=lines,
                             capture_output=True).stdout.replace(b"\x1b$)C", b"").split(b"\n")
    iconv = {c for c, w in zip(characters, written) if w.strip(b"\x0e\x0f")}
for character in range(1, 0x10000):
    if 0xD800 <= character < 0xE000 or (codec.startswith("iso2022") and character in (0x0E, 0x0F, 0x1B)):
        continue
    if character not in iconv:
        continue
    try:
        expected = chr(character).encode(codec)
    except UnicodeEncodeError:
        continue
    written = bytes.fromhex(ours[character - 1 - (0x800 if character >= 0xE000 else 0)])
    try:
        if written == expected or written.decode(codec) == chr(character):
            continue
    except UnicodeDecodeError:
        pass
    print("U+%04X: %s, not %s" % (character, written.hex(), expected.hex()))
)";

TEST_F(Converter, JapaneseAndKoreanCodePagesWriteWhatPythonReads) {
    const test::TempDirectory folder;
    // Code page, Python codec, and the iconv name that narrows the comparison. With a null name
    // the script receives no fourth argument and judges every character that the codec can write.
    const std::tuple<int, const char*, const char*> judges[] = {{932, "cp932", nullptr},
                                                                {50220, "iso2022_jp", nullptr},
                                                                {20932, "euc_jp", "EUC-JP"},
                                                                {51932, "euc_jp", "EUC-JP"},
                                                                {51949, "euc_kr", "EUC-KR"},
                                                                {20949, "euc_kr", "EUC-KR"},
                                                                {50225, "iso2022_kr", "ISO-2022-KR"}};
    for (const auto& [codePage, codec, iconv] : judges) {
        std::string written;
        // Writes one line per character. The script finds a line by arithmetic: U+E000 is at 57344
        // - 1 - 2048 = 55295, after the gap of the surrogates. It splits the file at white space,
        // so a character converted to nothing would shift all later lines.
        for (char32_t character = 1; character < 0x10000; ++character) {
            if (character >= 0xD800 && character < 0xE000) continue;
            std::string text;
            appendUtf8(text, character);
            written += converter.encodeToHex(converter.convertFromUTF8(text, codePage)) + '\n';
        }
        // The result goes through a file because more than sixty thousand hex words are too many
        // for an argument of the command.
        test::writeFile(folder / "written", written);
        std::vector<std::string> command = {QZ_TEST_PYTHON, "-c", kPythonJudgesEastAsian, codec, folder / "written"};
        if (iconv) command.emplace_back(iconv);
        const test::Outcome outcome = test::run(command);
        EXPECT_EQ(outcome.exitCode, 0);
        // The script prints one line for each disagreement, so empty output means agreement. The
        // exit code is checked as well, since a script that broke down would also leave the output
        // empty.
        EXPECT_EQ(outcome.output, "") << codePage;
    }
    // Where the peers write JIS X 0212, so does EUC-JP, not NEC's or IBM's extension rows.
    for (const int codePage : {20932, 51932}) {
        // Most signs take two bytes. The yen sign and the overline become the single bytes 5C and
        // 7E, and the broken bar becomes 8F A2C3, where the lead byte 8F selects JIS X 0212.
        EXPECT_EQ(converter.encodeToHex(converter.convertFromUTF8("\u301C\u2212¢£¬\u2016¥\u203E¦", codePage)),
                  "A1C1A1DDA1F1A1F2A2CCA1C25C7E8FA2C3");
        // Between the letters 61 and 62 stand two characters of three bytes, each with the lead
        // byte 8F: 8FA2F1 and 8FB0A9.
        EXPECT_EQ(converter.encodeToHex(converter.convertFromUTF8("a\u2116\u4E28b", codePage)), "618FA2F18FB0A962");
    }
}

TEST_F(Converter, Iso2022KrWritesSevenBitsOnly) {
    for (char32_t character = 1; character < 0x10000; ++character) {
        if (character >= 0xD800 && character < 0xE000) continue;
        std::string text;
        appendUtf8(text, character);
        const std::string written = converter.convertFromUTF8(text, 50225);
        // ISO-2022-KR reaches its Korean characters by switching modes, not by setting the top
        // bit. The test on the bit holds whether char is signed or not, because the mask keeps
        // only that bit after promotion to int.
        EXPECT_TRUE(std::ranges::all_of(written, [](char byte) { return (byte & 0x80) == 0; }))
            << std::hex << static_cast<uint32_t>(character);
    }
}

TEST_F(Converter, KoreanCodePagesExchangeTextsWithPythonAndIconv) {
    // Random texts of paths, Hangul and the signs that the older tables lack.
    const std::vector<std::string> pieces = {"C:", "\\", "dir", " ", "\n", "한국어", "가",     "€",
                                             "®",  "·",  "―",   "∼", "⊙",  "～",     "\u00AD", "x"};
    // A fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::vector<std::string> texts;
    for (int count = 0; count < 200; ++count) {
        std::string text;
        // Takes 0 to 11 pieces, so some texts are empty. The code below has to keep those in step
        // as well.
        for (size_t piece = random() % 12; piece > 0; --piece) text += pieces[random() % pieces.size()];
        texts.push_back(text);
    }
    const test::TempDirectory folder;
    // The inner command names the file "ours" before it is written; that is fine as long as the
    // file is complete when the command runs.
    for (const auto& [codePage, codec, charset] :
         {std::tuple(50225, "iso2022_kr", "ISO-2022-KR"), std::tuple(51949, "euc_kr", "EUC-KR")}) {
        // Each reads what the other writes, in whichever place a mode switch stands.
        std::vector<std::string> command = {QZ_TEST_PYTHON, "-c", R"(
import sys
codec, ours = sys.argv[1], open(sys.argv[2]).read().split()
print(" ".join(text.encode(codec).hex() for text in sys.argv[3:]))
print(" ".join(bytes.fromhex(written[1:]).decode(codec).encode().hex() for written in ours))
)",
                                            codec, folder / "ours"};
        // The "=" before each word keeps an empty text visible. The script splits the file at
        // white space and would lose an empty line, so it takes the word with its mark and cuts
        // the mark off.
        std::string ours;
        for (const std::string& text : texts)
            ours += '=' + converter.encodeToHex(converter.convertFromUTF8(text, codePage)) + '\n';
        test::writeFile(folder / "ours", ours);
        command.insert(command.end(), texts.begin(), texts.end());
        const test::Outcome outcome = test::run(command);
        ASSERT_EQ(outcome.exitCode, 0);
        std::istringstream lines(outcome.output);
        std::string theirs;
        std::string readByThem;
        std::getline(lines, theirs);
        std::getline(lines, readByThem);
        // Fields are read with getline up to a space and not with >>, because an empty text gives
        // an empty field that >> would skip. The added space closes the last field.
        std::istringstream written(theirs + ' ');
        std::istringstream read(readByThem + ' ');
        for (const std::string& text : texts) {
            std::string bytes;
            std::string back;
            std::getline(written, bytes, ' ');
            std::getline(read, back, ' ');
            // Four checks per text follow: the converter reads Python's bytes, Python reads the
            // converter's, the converter reads its own, and iconv reads them from a file.
            EXPECT_EQ(converter.convertToUTF8(converter.decodeFromHex(bytes), codePage), text) << codePage;
            EXPECT_EQ(converter.decodeFromHex(back), text) << codePage;
            const std::string ourBytes = converter.convertFromUTF8(text, codePage);
            EXPECT_EQ(converter.convertToUTF8(ourBytes, codePage), text) << codePage;
            test::writeFile(folder / "written", ourBytes);
            EXPECT_EQ(test::run({"iconv", "-f", charset, "-t", "UTF-8", folder / "written"}).output, text) << codePage;
        }
    }
}

TEST_F(Converter, Code932ReadsEverySingleByteAsPythonDoes) {
    const test::Outcome outcome = test::run({QZ_TEST_PYTHON, "-c", R"(
print(" ".join(bytes([byte]).decode("cp932", "replace").encode().hex().upper() for byte in range(256)))
)"});
    ASSERT_EQ(outcome.exitCode, 0);
    std::istringstream expected(outcome.output);
    for (int byte = 0; byte < 256; ++byte) {
        std::string character;
        expected >> character;
        // Each byte is converted alone. A lead byte without its second half therefore has to give
        // the replacement character, as Python's "replace" mode does, and may not be dropped or
        // held back.
        EXPECT_EQ(converter.encodeToHex(converter.convertToUTF8(std::string(1, static_cast<char>(byte)), 932)),
                  character)
            << byte;
    }
}

TEST_F(Converter, HzSwitchesModeOnlyWhereItMust) {
    // In HZ "~{" and "~}" switch the mode, and a literal "~" is written "~~". So "中", D6D0 in GB
    // code, becomes ~{VP~}, as 0x56 and 0x50 are those bytes without the top bit. The texts put
    // tildes and line ends at the start, the end and between Chinese characters, where needless
    // switches would show.
    const std::vector<std::string> texts = {"a", "~", "a~b", "中", "a中b中", "中\n中", "~中~", "中~中", "中文~~", ""};
    std::vector<std::string> command = {QZ_TEST_PYTHON, "-c", R"(
import sys
print(" ".join(text.encode("hz").hex().upper() or "-" for text in sys.argv[1:]))
)"};
    command.insert(command.end(), texts.begin(), texts.end());
    const test::Outcome outcome = test::run(command);
    ASSERT_EQ(outcome.exitCode, 0);
    std::istringstream expected(outcome.output);
    for (const std::string& text : texts) {
        std::string written;
        expected >> written;
        const std::string ours = converter.convertFromUTF8(text, 52936);
        // An empty result is shown as "-" on both sides, because >> could not read an empty word
        // and the later texts would be compared with the wrong line.
        EXPECT_EQ(ours.empty() ? "-" : converter.encodeToHex(ours), written) << text;
        EXPECT_EQ(converter.convertToUTF8(ours, 52936), text);
    }
}

TEST_F(Converter, LongTextsConvertWholeAcrossBlocks) {
    // Characters of every length, and surrogate pairs, fall across the blocks in which a text passes.
    const std::string mixed = repeated("a\U0001F600日ä", 50'000);
    const std::string utf32 = converter.convertFromUTF8(mixed, 12000);
    // Four characters per repetition at four bytes each give 800,000 bytes. The emoji counts once
    // here, though it is a surrogate pair in UTF-16.
    EXPECT_EQ(utf32.size(), 4 * 4 * 50'000U);
    EXPECT_TRUE(converter.convertToUTF8(utf32, 12000) == mixed);
    const std::string japanese = repeated("日本語 text ", 20'000);
    EXPECT_TRUE(converter.convertToUTF8(converter.convertFromUTF8(japanese, 932), 932) == japanese);
    // The other direction of growth: 200,000 bytes of UTF-8 shrink to 100,000, since the two-byte
    // sign is the single byte 0xE6 in 437.
    EXPECT_TRUE(converter.convertFromUTF8(repeated("µ", 100'000), 437) == std::string(100'000, '\xE6'));
}

TEST_F(Converter, TextsBeyondHalfAGibibyteAreConverted) {
    // Beyond 2^29 bytes, where one byte of UTF-8 could make 2^31 bytes of UTF-32.
    const size_t length = (size_t{1} << 29) + 3;
    // Filled with "a" and then given a two-byte "ä" at the very end, so the last character proves
    // that the whole text was converted. The result is one byte shorter than the input.
    std::string text(length, 'a');
    text.replace(length - 2, 2, "ä");
    const std::string converted = converter.convertFromUTF8(text, 1252);
    ASSERT_EQ(converted.size(), length - 1);
    EXPECT_EQ(converted.back(), '\xE4');
    // In a result of length - 1 bytes the last index is length - 2, so this finds the converted
    // "ä" there and nothing but "a" before it.
    EXPECT_EQ(converted.find_first_not_of('a'), length - 2);
}

TEST_F(Converter, ResultsHoldAboutTheirOwnSize) {
    // A host may keep thousands of converted names.
    const std::string name = "abc";
    const std::string longer = repeated("wörter und 日本 ", 5'000);
    const auto holdsItsSize = [](const std::string& result) {
        // Allows one eighth more than the size: a result of 80,000 bytes may hold 90,000. The
        // floor of 15 is the room that a short string has inside the libstdc++ string object, so
        // "abc" may not keep a larger conversion buffer alive.
        return result.capacity() <= std::max<size_t>(15, result.size() + result.size() / 8);
    };
    for (const int codePage : {1252, 932, 1200, 52936}) {
        EXPECT_TRUE(holdsItsSize(converter.convertToUTF8(name, codePage))) << codePage;
        EXPECT_TRUE(holdsItsSize(converter.convertFromUTF8(name, codePage))) << codePage;
        EXPECT_TRUE(holdsItsSize(converter.convertFromUTF8(longer, codePage))) << codePage;
        EXPECT_TRUE(holdsItsSize(converter.convertToUTF8(converter.convertFromUTF8(longer, codePage), codePage)))
            << codePage;
    }
    EXPECT_TRUE(holdsItsSize(converter.convertCodePage(name, 1252, 437)));
    // The conversion inside the buffer class is held to the same limit as the functions of the
    // converter.
    EXPECT_TRUE(holdsItsSize(COBuffer("abc", 3, 1252).toString()));
}

TEST_F(Converter, ControlCharactersKeepTheirValues) {
    // Three different values in one string, so a table that exchanged some of them among
    // themselves would be noticed.
    const std::string controls = "\x1A\x1C\x7F";
    for (const int codePage : {437, 708, 850, 866, 874, 932, 936, 949, 950, 1252, 20949, 38598}) {
        EXPECT_TRUE(converter.isCodePageValid(codePage)) << codePage;
        EXPECT_EQ(converter.convertToUTF8(controls, codePage), controls) << codePage;
        EXPECT_EQ(converter.convertFromUTF8(controls, codePage), controls) << codePage;
    }
    // Code page 12001 is UTF-32 with the high byte first, so the control character ends up last of
    // four bytes.
    EXPECT_EQ(converter.convertCodePage("\x1A", 437, 12001), "\0\0\0\x1A"s);
}

TEST_F(Converter, ReplacesWhatACodePageCannotHold) {
    // Two causes with one outcome: 1252 has no byte for the Japanese character, and 0xFF can never
    // occur in UTF-8. Each gives one "?".
    EXPECT_EQ(converter.convertFromUTF8("a日\xFF", 1252), "a??");
    // 0x93 begins a two-byte character in 932, and the text ends before the second byte.
    EXPECT_EQ(converter.convertToUTF8("a\x93", 932), "a\uFFFD");
}

TEST_F(Converter, LeavesTextAloneForEqualOrUnknownCodePages) {
    // Both 0 and 65001 mean UTF-8. With equal code pages the bytes are passed through without
    // being checked, so even 0xFF, which is not UTF-8, comes back unchanged.
    EXPECT_EQ(converter.convertCodePage("\xFF", 0, 65001), "\xFF");
    // An unknown code page is no error for the caller: the text comes back as it was, in either
    // direction. Callers who need to know must ask isCodePageValid.
    for (const int unknown : {12345, -1252}) {
        EXPECT_FALSE(converter.isCodePageValid(unknown));
        EXPECT_EQ(converter.convertToUTF8("\xE4", unknown), "\xE4");
        EXPECT_EQ(converter.convertFromUTF8("ä", unknown), "ä");
    }
}

TEST_F(Converter, ServesBuffersThatNameACodePage) {
    // The length given to the buffer counts, not the first zero byte, so both letters around the
    // zero are converted.
    EXPECT_EQ(COBuffer("\xE4\0\xF6", 3, 1252).toString(), "ä\0ö"s);
    // This form goes only as far as the zero byte.
    EXPECT_EQ(COBuffer("\xE4\0\xF6", 3, 1252).toCString(), "ä");
    // Without a code page, with UTF-8, or with an unknown number the bytes come back as they were
    // put in.
    for (const uint16_t unconverted : {0, 65001, 12345}) EXPECT_EQ(COBuffer("\xE4", 1, unconverted).toString(), "\xE4");
}

TEST_F(Converter, ComparesNormalisedTexts) {
    EXPECT_TRUE(converter.isUnicodeEquivalent("\u00E9", "e\u0301", NormalizationForm::NFC));
    // The ligature and the two letters differ under canonical composition. The compatibility form
    // in the next check takes the ligature apart and finds them equal.
    EXPECT_FALSE(converter.isUnicodeEquivalent("\uFB01", "fi", NormalizationForm::NFC));
    EXPECT_TRUE(converter.isUnicodeEquivalent("\uFB01", "fi", NormalizationForm::NFKC));
    // The comparison ends at the first zero byte, so what stands after it makes no difference.
    EXPECT_TRUE(converter.isUnicodeEquivalent("a\0b"s, "a\0c"s, NormalizationForm::NFC));
    // Two empty texts are reported as not equivalent, and so are equal texts when the form is a
    // value the converter does not know.
    EXPECT_FALSE(converter.isUnicodeEquivalent("", "", NormalizationForm::NFC));
    EXPECT_FALSE(converter.isUnicodeEquivalent("a", "a", NormalizationForm{2}));
}

TEST_F(Converter, ComparesLongTextsPieceByPiece) {
    // Longer than a piece, so that the forms are compared across the cuts between pieces.
    const std::string decomposed = repeated("e\u0301", 700'000);
    const std::string composed = repeated("\u00E9", 700'000);
    EXPECT_TRUE(converter.isUnicodeEquivalent(decomposed, composed, NormalizationForm::NFC));
    // The only difference lies at the very end, after all the equal pieces. In the next check one
    // side has a letter left over when the other is finished, and that must count as well.
    EXPECT_FALSE(converter.isUnicodeEquivalent(decomposed + "x", composed + "y", NormalizationForm::NFC));
    EXPECT_FALSE(converter.isUnicodeEquivalent(decomposed, composed + "e", NormalizationForm::NFC));
    // No cut is possible inside a letter with its marks, however many there are, and marks of two
    // classes are put in order.
    const std::string marks = repeated("\u0307\u0323", 400'000);
    // U+1E69 is "s" with a dot below and a dot above, so it stands for the letter and the first
    // pair of marks. Each mark takes two bytes, hence substr(4) leaves the other 399,999 pairs.
    // With all the marks, as in the third check, one pair is too many.
    EXPECT_TRUE(converter.isUnicodeEquivalent("s" + marks, "\u1E69" + marks.substr(4), NormalizationForm::NFC));
    EXPECT_TRUE(converter.isUnicodeEquivalent("s" + marks, "\u1E69" + marks.substr(4), NormalizationForm::NFKC));
    EXPECT_FALSE(converter.isUnicodeEquivalent("s" + marks, "\u1E69" + marks, NormalizationForm::NFC));
    // A Hangul syllable equals its two letters, and the two marks belong to different combining
    // classes, so their order is evened out before the comparison.
    EXPECT_TRUE(
        converter.isUnicodeEquivalent("\uAC00\u0323\u0307x", "\u1100\u1161\u0307\u0323x", NormalizationForm::NFC));
    // Malformed bytes do not make the comparison fail, and two different ones count as equal.
    EXPECT_TRUE(converter.isUnicodeEquivalent("a\xFF" + decomposed, "a\xFE" + composed, NormalizationForm::NFC));
}

TEST_F(Converter, ChangesLineEndingsButNoLoneCarriageReturn) {
    // Only a carriage return directly before a line feed is removed. In "\r\r\n" the first one
    // therefore stays and the second goes.
    EXPECT_EQ(converter.convertToLFLineEndings("a\r\nb\rc\n\r\r\nd"), "a\nb\rc\n\r\nd");
    // An existing pair is not doubled, and the carriage return at the end, which no line feed
    // follows, is kept.
    EXPECT_EQ(converter.convertToCRLFLineEndings("\na\r\nb\n\n\r"), "\r\na\r\nb\r\n\r\n\r");
    // The native ending is the pair of carriage return and line feed.
    EXPECT_EQ(converter.convertToNativeLineEndings("a\n"), "a\r\n");
}

TEST_F(Converter, EncodesAndDecodesUrlComponents) {
    // The flag turns a space into "+" and back. Escapes are written with lower-case hex digits but
    // read in either case.
    EXPECT_EQ(converter.encodeToURLComponent("a b/é", true), "a+b%2f%c3%a9");
    // Without the flag a space becomes %20. A real "+" is escaped, so that a decoder using the
    // other convention does not take it for a space.
    EXPECT_EQ(converter.encodeToURLComponent(" +&=\0!'()*-._~Z9"s, false), "%20%2b%26%3d%00!'()*-._~Z9");
    // An escape with wrong or missing digits stays in the text as it is, with no error.
    EXPECT_EQ(converter.decodeFromURLComponent("a+b%2F%zz%4", true), "a b/%zz%4");
    // The first "%" is not followed by two hex digits and stays; the reading then goes on at the
    // next one, which makes "%00" a zero byte.
    EXPECT_EQ(converter.decodeFromURLComponent("+%%00%2b", false), "+%\0+"s);
}

TEST_F(Converter, EncodesOnlyTheHeaderWordsThatNeedIt) {
    // An encoded word takes at most 19 bytes of the text with this charset name, so 72 letters are
    // split into 19 + 19 + 19 + 15.
    const std::string nineteen(19, 'x');
    // Ends in a space, because neighbouring encoded words have to be separated. Decoders drop that
    // space, so it does not become part of the text.
    const std::string fullWord = "=?UTF-8?Q?" + nineteen + "?= ";
    // White space next to a plain word stays outside the encoded word. Between two words that both
    // need encoding it goes inside, as "_" or =09, since a decoder would drop it otherwise. A
    // literal "_" becomes =5F for the same reason. A line break is escaped, so the text cannot
    // begin another header line. A plain word is encoded only from 72 letters on.
    const Pairs cases = {
        {"", ""},
        {" plain  words\t", " plain  words\t"},
        {"Grüße aus Köln", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus =?UTF-8?Q?K=C3=B6ln?="},
        {"a_ b= ", "=?UTF-8?Q?a=5F_b=3D?= "},
        {"_  _ a", "=?UTF-8?Q?=5F__=5F?= a"},
        {"ä\tb\x01"
         "c\x7F d",
         "=?UTF-8?Q?=C3=A4=09b=01c=7F?= d"},
        {"ä\t\tä", "=?UTF-8?Q?=C3=A4=09=09=C3=A4?="},
        {"a\r\nBcc", "=?UTF-8?Q?a=0D=0ABcc?="},
        {std::string(71, 'x'), std::string(71, 'x')},
        {std::string(72, 'x'), fullWord + fullWord + fullWord + "=?UTF-8?Q?" + std::string(15, 'x') + "?="}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(converter.encodeMIMEHeader(text, "UTF-8"), expected);
    // Six characters of three bytes fill a word; the seventh starts the next one whole.
    EXPECT_EQ(converter.encodeMIMEHeader("日日日日日日日", "UTF-8"),
              "=?UTF-8?Q?" + repeated("=E6=97=A5", 6) + "?= =?UTF-8?Q?=E6=97=A5?=");
    // The charset name alone is longer than a word should be. Each word then still carries one
    // whole character, so the loop makes progress and no character is split.
    EXPECT_EQ(converter.encodeMIMEHeader("äö", std::string(80, 'c')),
              "=?" + std::string(80, 'c') + "?Q?=C3=A4?= =?" + std::string(80, 'c') + "?Q?=C3=B6?=");
}

TEST_F(Converter, PythonReadsEncodedHeadersBackExactly) {
    // Chosen to be awkward: characters that have a meaning in encoded words, a piece that looks
    // like such a word, malformed UTF-8, a line break, and a word long enough to be split.
    const std::string pieces[] = {"a",
                                  "Köln",
                                  "日本",
                                  "_",
                                  "=",
                                  "?",
                                  "=?x?Q?y?=",
                                  "\x01",
                                  "\x7F",
                                  "\xFF",
                                  "\xE6\x97",
                                  "\r\n",
                                  std::string(80, 'x'),
                                  "plain",
                                  "\xF0\x9F\x98\x80"};
    const std::string separators[] = {" ", "\t", "  ", " \t "};
    // With a fixed seed a failing set of texts can be produced again.
    std::mt19937 random(16);
    std::vector<std::string> command = {QZ_TEST_PYTHON, "-c", R"(
import email.header, sys
for text in sys.argv[1:]:
    parts = email.header.decode_header(bytes.fromhex(text).decode("ascii"))
    print(b"".join(p if isinstance(p, bytes) else p.encode("ascii") for p, _ in parts).hex())
)"};
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        // Leading white space folds, and decoders drop it.
        std::string text = pieces[random() % std::size(pieces)];
        for (unsigned words = random() % 12; words > 0; --words) {
            text += separators[random() % std::size(separators)] + pieces[random() % std::size(pieces)];
        }
        // About one text in four ends in white space, which has to survive as well.
        if (random() % 4 == 0) text += separators[random() % std::size(separators)];
        texts.push_back(text);
        // The header is passed as hex so that its control characters and spaces reach the script
        // unchanged. The answer comes back as hex too, one line per text in the same order.
        command.push_back(converter.encodeToHex(converter.encodeMIMEHeader(text, "UTF-8")));
    }
    const test::Outcome outcome = test::run(command);
    ASSERT_EQ(outcome.exitCode, 0);
    std::istringstream lines(outcome.output);
    for (const std::string& text : texts) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(converter.decodeFromHex(line), text) << converter.encodeMIMEHeader(text, "UTF-8");
    }
}

TEST_F(Converter, HexFollowsRfc4648) {
    const Pairs vectors = {{"", ""}, {"f", "66"}, {"foobar", "666F6F626172"}, {"\0\xFF"s, "00FF"}};
    const auto decode = [&](const auto& text) { return converter.decodeFromHex(text); };
    expectInEveryForm([&](const auto& bytes) { return converter.encodeToHex(bytes); }, vectors);
    expectInEveryForm(decode, reversed(vectors));
    // Characters that are no hex digits are skipped and a last single digit is dropped: 6a and 6B
    // give "jk", and the 3 is left over. A text without one complete pair comes back unchanged.
    expectInEveryForm(decode, {{"6a 6B-3", "jk"}, {"zz", "zz"}, {"6", "6"}});
}

TEST_F(Converter, Base32FollowsRfc4648WithoutPadding) {
    // Five bits make one letter. "f" is 01100110, which splits into 01100 (12, "M") and 110 filled
    // up to 11000 (24, "Y").
    const Pairs vectors = {{"", ""},
                           {"f", "MY"},
                           {"fo", "MZXQ"},
                           {"foo", "MZXW6"},
                           {"foob", "MZXW6YQ"},
                           {"fooba", "MZXW6YTB"},
                           {"foobar", "MZXW6YTBOI"}};
    const auto decode = [&](const auto& text) { return converter.decodeFromBase32(text); };
    expectInEveryForm([&](const auto& bytes) { return converter.encodeToBase32(bytes); }, vectors);
    expectInEveryForm(decode, reversed(vectors));
    // Decoding takes lower case and padding, though encoding writes neither. A single letter holds
    // five bits, less than a byte, so there is nothing to decode and the text is returned as it
    // is.
    expectInEveryForm(decode, {{"mzxw6ytboi======", "foobar"}, {"M", "M"}});
}

TEST_F(Converter, Base64FollowsRfc4648WithoutLineBreaks) {
    // The bytes FB FF split into 62, 63 and 60, so this row covers both signs of the alphabet. The
    // last row is long enough to reveal a line break if one were inserted.
    const Pairs vectors = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foobar", "Zm9vYmFy"},
                           {"\xFB\xFF", "+/8="},
                           {std::string(300, '\0'), std::string(400, 'A')}};
    const auto decode = [&](const auto& text) { return converter.decodeFromBase64(text); };
    expectInEveryForm([&](const auto& bytes) { return converter.encodeToBase64(bytes); }, vectors);
    expectInEveryForm(decode, reversed(vectors));
    // White space inside the text is skipped and missing padding is accepted. "Z" alone holds six
    // bits and comes back unchanged.
    expectInEveryForm(decode, {{"Zm9v\r\n YmFy", "foobar"}, {"Zg", "f"}, {"Z", "Z"}});
}

TEST_F(Converter, RangeWithoutDataIsEmptyWhateverItsLength) {
    // The length is given without any data behind it. Functions that trusted it would read through
    // the null pointer. The result must be an empty buffer and not a null one, which take would
    // show as "(null)".
    const CORangedBuffer nothing(nullptr, 5);
    for (COBuffer* result : {converter.encodeToHex(nothing), converter.decodeFromHex(nothing),
                             converter.encodeToBase32(nothing), converter.decodeFromBase32(nothing),
                             converter.encodeToBase64(nothing), converter.decodeFromBase64(nothing)}) {
        EXPECT_EQ(take(result), "");
    }
}

TEST_F(Converter, DigestsMatchThePublishedVectors) {
    // The s suffix makes the argument a std::string, so the string overload is the one under test.
    EXPECT_EQ(converter.hashWithSHA("abc"s), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(converter.hashWithSHA256("abc"s), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(converter.hashWithMD5("abc"s), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(converter.hashWithSHA(""s), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    // The buffer forms are held to the string forms, for empty input and for a zero byte in the
    // middle at which a C string would end.
    for (const std::string& bytes : {""s, "a\0b"s}) {
        EXPECT_EQ(take(converter.hashWithSHA(buffer(bytes))), converter.hashWithSHA(bytes));
        EXPECT_EQ(take(converter.hashWithSHA256(buffer(bytes))), converter.hashWithSHA256(bytes));
        EXPECT_EQ(take(converter.hashWithMD5(buffer(bytes))), converter.hashWithMD5(bytes));
    }
}

TEST_F(Converter, HmacMatchesRfc2202AndRfc4231) {
    const std::string question = "what do ya want for nothing?";
    // One key has 131 bytes, more than the 64-byte block of SHA-256, so it must be hashed before
    // use. The last row has neither key nor message, which is still valid input.
    const std::tuple<HMACAlgorithm, std::string, std::string, std::string> vectors[] = {
        {HMACAlgorithm::MD5, "Jefe", question, "750C783E6AB0B503EAA86E310A5DB738"},
        {HMACAlgorithm::SHA1, "Jefe", question, "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
        {HMACAlgorithm::SHA256, "Jefe", question, "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {HMACAlgorithm::SHA256, std::string(131, '\xAA'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {HMACAlgorithm::MD5, "", "", "74E6F7298A9C2D168935F58C001BAD88"}};
    for (const auto& [algorithm, key, message, hex] : vectors) {
        // The vectors are written in hex; decoded, they are what the functions return when the
        // last argument is false.
        const std::string raw = converter.decodeFromHex(hex);
        EXPECT_EQ(converter.hashWithHMAC(algorithm, message, key, true), hex);
        EXPECT_EQ(converter.hashWithHMAC(algorithm, message, key, false), raw);
        EXPECT_EQ(take(converter.hashWithHMAC(algorithm, buffer(message), buffer(key), true)), hex);
        EXPECT_EQ(take(converter.hashWithHMAC(algorithm, buffer(message), buffer(key), false)), raw);
    }
    // An algorithm value without a meaning gives an empty string in one form and a null pointer in
    // the other, so callers of the buffer form have to check for null.
    for (const bool hex : {false, true}) {
        EXPECT_EQ(converter.hashWithHMAC(HMACAlgorithm{3}, "m"s, "k"s, hex), "");
        EXPECT_EQ(converter.hashWithHMAC(HMACAlgorithm{3}, buffer("m"), buffer("k"), hex), nullptr);
    }
}

TEST_F(Converter, CompressesBuffers) {
    // The zero byte and the letters after it show that the whole length is compressed, not only
    // the part before the first zero.
    const std::string text = std::string(100'000, 'a') + "\0end"s;
    const std::string gzipped = take(converter.gzipBuffer(buffer(text)));
    const std::string zipped = take(converter.zipBuffer(buffer(text)));
    // The ten header bytes after the signature and method are all zero: no optional fields and no
    // time stamp. The same input therefore gives the same header at any time.
    EXPECT_THAT(gzipped, testing::StartsWith("\x1F\x8B\x08\0\0\0\0\0\0\0"s));
    EXPECT_THAT(zipped, testing::StartsWith("\x78\x9C"));
    EXPECT_LT(gzipped.size(), 1000U);
    EXPECT_EQ(take(converter.ungzipBuffer(buffer(gzipped))), text);
    EXPECT_EQ(take(converter.unzipBuffer(buffer(zipped))), text);

    // Compressing an empty buffer gives a real stream, but decompressing that stream gives null
    // and not an empty buffer. Callers cannot take null for a failure, since failures are thrown.
    EXPECT_EQ(converter.ungzipBuffer(*test::own(converter.gzipBuffer(COBuffer()))), nullptr);
    EXPECT_EQ(converter.unzipBuffer(*test::own(converter.zipBuffer(COBuffer()))), nullptr);
}

TEST_F(Converter, ThrowsForDamagedOrIncompleteStreams) {
    std::string gzipped = take(converter.gzipBuffer(buffer("some text")));
    const std::string zipped = take(converter.zipBuffer(buffer("some text")));
    // Tries each shorter length, from nothing up to all but the last byte, so a stream cut inside
    // its header, data or checksum is refused alike.
    for (size_t length = 0; length < gzipped.size(); ++length) {
        EXPECT_THROW(converter.ungzipBuffer(buffer(gzipped.substr(0, length))), std::exception) << length;
    }
    for (size_t length = 0; length < zipped.size(); ++length) {
        EXPECT_THROW(converter.unzipBuffer(buffer(zipped.substr(0, length))), std::exception) << length;
    }
    // The last eight bytes are the CRC-32 and the length. This flips one bit of the checksum, so
    // the data decode completely and only the comparison at the end can fail.
    gzipped[gzipped.size() - 8] ^= 1;
    EXPECT_THROW(converter.ungzipBuffer(buffer(gzipped)), std::exception);
    EXPECT_THROW(converter.ungzipBuffer(buffer(zipped)), std::exception);
}

/// A gzip file of two members, as GNU gzip writes it when two outputs are put together.
std::string twoGzipMembers() {
    return test::run({"sh", "-c", "(printf first | gzip; printf second | gzip)"}).output;
}

/// One member with every optional header field, checked against Python's reader.
std::string gzipMemberWithEveryHeaderField() {
    // The flag byte 0x1f announces all five optional parts, among them a seven-byte extra field, a
    // name, a comment and a checksum of the header. The script lets Python read the member before
    // writing it out. If that failed, nothing would be written, and the caller notices the empty
    // string.
    return test::run({QZ_TEST_PYTHON, "-c", R"(
import gzip, struct, sys, zlib
data = b"header fields " * 3
header = b"\x1f\x8b\x08\x1f" + struct.pack("<I", 1700000000) + b"\x00\x03"
extra = b"AB" + struct.pack("<H", 3) + b"xyz"
header += struct.pack("<H", len(extra)) + extra + b"name.txt\0" + b"a comment\0"
header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
member = header + deflate.compress(data) + deflate.flush() + struct.pack("<II", zlib.crc32(data), len(data))
assert gzip.decompress(member) == data
sys.stdout.buffer.write(member)
)"})
        .output;
}

TEST_F(Converter, ReadsEveryGzipMemberAndEveryHeaderField) {
    EXPECT_EQ(take(converter.ungzipBuffer(buffer(twoGzipMembers()))), "firstsecond");
    const std::string member = gzipMemberWithEveryHeaderField();
    // Stops the test if the script failed, so a Python problem is not mistaken for one in the
    // converter.
    ASSERT_FALSE(member.empty());
    // Two members with three repetitions each give six, so the optional fields are skipped in a
    // later member too.
    EXPECT_EQ(take(converter.ungzipBuffer(buffer(member + member))), repeated("header fields ", 6));
    // An empty member adds nothing, and takes nothing away.
    const std::string empty = take(converter.gzipBuffer(buffer("")));
    EXPECT_EQ(take(converter.ungzipBuffer(buffer(empty + member + empty))), repeated("header fields ", 3));
}

TEST_F(Converter, RefusesWhatFollowsTheLastMemberOrTheStream) {
    const std::string gzipped = take(converter.gzipBuffer(buffer("some text")));
    const std::string zipped = take(converter.zipBuffer(buffer("some text")));
    // After the last member come plain text, a zero byte with text, zeros with a complete member,
    // half a signature, a whole signature, and a member cut short. Zeros end the series of
    // members, so even a valid one after them is refused.
    for (const std::string& tail :
         {"more"s, "\0more"s, "\0\0"s + gzipped, "\x1F"s, "\x1F\x8B"s, gzipped.substr(0, 12)}) {
        EXPECT_THROW(converter.ungzipBuffer(buffer(gzipped + tail)), std::exception) << tail.size();
        EXPECT_THROW(converter.ungzipBuffer(buffer(twoGzipMembers() + tail)), std::exception) << tail.size();
    }
    // A zlib stream is one stream, so even a second one is refused.
    for (const std::string& tail : {"more"s, "\0"s, zipped}) {
        EXPECT_THROW(converter.unzipBuffer(buffer(zipped + tail)), std::exception) << tail.size();
    }
}

// Tapes and blocked writers pad a file with zero bytes; GNU gzip and Python read such a file whole.
TEST_F(Converter, ReadsAGzipFilePaddedWithZeroBytes) {
    const test::TempDirectory folder;
    const std::string path = folder / "padded.gz";
    for (const size_t padding : {size_t{1}, size_t{511}}) {
        const std::string padded = twoGzipMembers() + std::string(padding, '\0');
        test::writeFile(path, padded);
        // The path is the first argument after the script, which the shell passes as $0. Quoting
        // it there leaves the path out of the command text.
        EXPECT_EQ(test::run({"sh", "-c", "gzip -t \"$0\" && echo sound", path}).output, "sound\n");
        EXPECT_EQ(
            test::run({QZ_TEST_PYTHON, "-c", "import gzip, sys; print(gzip.open(sys.argv[1]).read())", path}).output,
            "b'firstsecond'\n");
        // Checked after gzip and Python have both accepted the same bytes, so the converter is
        // measured against proven input.
        EXPECT_EQ(take(converter.ungzipBuffer(buffer(padded))), "firstsecond") << padding;
    }
}

TEST_F(Converter, CreatesDistinctRandomUuids) {
    // A set, so a repeated UUID would leave fewer than 50 entries.
    std::set<std::string> uuids;
    for (int i = 0; i < 50; ++i) uuids.insert(converter.createUUID());
    EXPECT_EQ(uuids.size(), 50U);
    // The fixed 4 is the version for random UUIDs. The digit 8, 9, a or b after the third hyphen
    // comes from the two variant bits, which are 10, with the other two bits free.
    EXPECT_THAT(uuids,
                Each(testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

}  // namespace
