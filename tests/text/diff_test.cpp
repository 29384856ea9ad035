#include <algorithm>
#include <clocale>
#include <random>
#include <sstream>

#include <gmock/gmock.h>

#include "support/checksum_lists.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/process.h"
#include "support/services.h"
#include "text/diff_properties.h"

namespace {

using enum QZ::DiffMatchPatch::DiffOperation;

/// How many bytes were taken out of the first text and put into the second.
struct Change {
    size_t deleted = 0;
    size_t inserted = 0;
    size_t kept = 0;
};

/// What GNU diff reports as changed: whole lines.
Change changeByGnuDiff(const std::string& text1, const std::string& text2) {
    const test::TempDirectory folder;
    test::writeFile(folder / "1", text1);
    test::writeFile(folder / "2", text2);
    std::istringstream lines(test::run({"diff", folder / "1", folder / "2"}).output);
    Change change;
    // A line of the report holds a mark and a space before the line, whose line feed it keeps.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("< ")) change.deleted += line.size() - 1;
        if (line.starts_with("> ")) change.inserted += line.size() - 1;
    }
    change.kept = text1.size() - change.deleted;
    return change;
}

Change changeOf(const std::vector<STDiff>& diffs) {
    Change change;
    for (const auto& [text, operation] : diffs) {
        (operation == Delete ? change.deleted : operation == Insert ? change.inserted : change.kept) += text.size();
    }
    return change;
}

class DiffService : public testing::Test {
protected:
    /// The records as one text, with [-deletions] and [+insertions] in brackets.
    std::string marked(const std::string& text1, const std::string& text2) {
        std::string result;
        for (const auto& [text, operation] : service->obtainDiffs(text1, text2)) {
            result += operation == Equal ? text : (operation == Delete ? "[-" : "[+") + text + ']';
        }
        return result;
    }

    /// Compares random texts made of `pieces` with edited copies of them.
    void expectPromisesKept(const std::vector<std::string>& pieces) {
        std::mt19937 random(1);
        const auto anyPiece = [&] { return pieces[random() % pieces.size()]; };
        for (int round = 0; round < 2000; ++round) {
            std::string text1;
            std::string text2;
            const size_t rarity = 1 + random() % 10;
            for (size_t count = random() % (round % 10 == 0 ? 300 : 12); count > 0; --count) {
                const std::string piece = anyPiece();
                if (random() % (4 * rarity) != 0) text1 += piece;
                if (random() % (4 * rarity) != 0) text2 += random() % rarity == 0 ? anyPiece() : piece;
            }
            ASSERT_EQ(test::brokenPromise(text1, text2, service->obtainDiffs(text1, text2)), "")
                << testing::PrintToString(std::pair(text1, text2));
        }
    }

    const std::unique_ptr<ICSDiffMatchPatch> service{test::app()->obtainCSDiffMatchPatchFactory()->create()};
};

TEST_F(DiffService, FindsReadableDifferences) {
    EXPECT_THAT(service->obtainDiffs("", ""), testing::IsEmpty());
    EXPECT_EQ(marked("abc", "abc"), "abc");
    EXPECT_EQ(marked("", "abc"), "[+abc]");
    EXPECT_EQ(marked("abc", ""), "[-abc]");
    EXPECT_EQ(marked("abc", "abd"), "ab[-c][+d]");
    EXPECT_EQ(marked("abc", "xabcy"), "[+x]abc[+y]");
    EXPECT_EQ(marked("ab", "cd"), "[-ab][+cd]");
    EXPECT_EQ(marked("paper", "piano"), "p[-aper][+iano]");
    EXPECT_EQ(marked("one lamp", "one large lamp"), "one [+large ]lamp");
}

TEST_F(DiffService, KeepsCharactersAndTheirMarksWhole) {
    EXPECT_EQ(marked("é", "è"), "[-é][+è]");
    EXPECT_EQ(marked("xé", "xè"), "x[-é][+è]");
    EXPECT_EQ(marked("a€b", "a₭b"), "a[-€][+₭]b");
    // A changed mark goes out with its letter, and no more.
    EXPECT_EQ(marked("xe\u0301y", "xe\u0300y"), "x[-e\u0301][+e\u0300]y");
    EXPECT_EQ(marked("un cafe\u0301 noir", "un cafe\u0300 noir"), "un caf[-e\u0301][+e\u0300] noir");
    EXPECT_EQ(marked("é.", "ĩ."), "[-é][+ĩ].");
    EXPECT_EQ(marked("xe\u0301", "xa\u0301"), "x[-e\u0301][+a\u0301]");
    EXPECT_EQ(marked("un cafe noir", "un cafe\u20D7 noir"), "un caf[-e][+e\u20D7] noir");
}

TEST_F(DiffService, EndsWhenARepairWouldUndoItself) {
    EXPECT_EQ(marked("\u0301ab", "\u0301ac"), "\u0301a[-b][+c]");
    EXPECT_EQ(marked("xab\u0301", "yab\u0301"), "[-x][+y]ab\u0301");
    EXPECT_EQ(marked("x\xF0zz", "y\xF0zz"), "[-x][+y]\xF0zz");
}

TEST_F(DiffService, ComparesWordsOnceThereAreManyDistinctLines) {
    const auto markedWithLines = [&](int distinctLines) {
        // Four changed lines, far enough apart that no common stretch is half of the text.
        std::string text1;
        std::string text2;
        const int last = distinctLines - 5;
        for (int line = 0; line <= last; ++line) {
            const bool differs = line == 0 || line == 3000 || line == 6000 || line == last;
            text1 += std::to_string(line) + (differs ? " 1middle2\n" : " rests\n");
            text2 += std::to_string(line) + (differs ? " 3middle4\n" : " rests\n");
        }
        return marked(text1, text2);
    };
    EXPECT_TRUE(markedWithLines(9998).find("3000 [-1][+3]middle[-2][+4]\n") != std::string::npos);
    EXPECT_TRUE(markedWithLines(9999).find("3000 [-1middle2][+3middle4]\n") != std::string::npos);
}

TEST_F(DiffService, ChangedCharacterThatSharesBytesWithTheOldOneIsAllThatChanges) {
    // The old and the new character share their first bytes; no more than GNU diff's one line may change.
    const std::pair<std::string, std::string> changes[] = {
        {"é", "è"}, {"€", "₭"}, {"本", "末"}, {"e\u0301", "e\u0300"}, {"😀", "😁"}};
    for (const auto& [before, after] : changes) {
        std::string text1;
        std::string text2;
        for (int line = 0; line < 5'000; ++line) {
            const std::string start = "ligne " + std::to_string(line) + " : caf";
            text1 += start + before + " au lait\n";
            text2 += start + (line == 4'990 ? after : before) + " au lait\n";
        }
        const auto diffs = service->obtainDiffs(text1, text2);
        ASSERT_EQ(test::brokenPromise(text1, text2, diffs), "") << before;
        const Change ours = changeOf(diffs);
        const Change gnu = changeByGnuDiff(text1, text2);
        ASSERT_GT(gnu.deleted, 0U);
        EXPECT_LE(ours.deleted, gnu.deleted) << before;
        EXPECT_LE(ours.inserted, gnu.inserted) << before;
    }
}

TEST_F(DiffService, FindsWhetherATextOfRepeatedRowsHoldsTheOther) {
    // The other text holds the first rows at every row: a plain search compares afresh at each.
    std::string rows;
    for (int row = 0; row < 50'000; ++row) rows += "0,0,0,0\n";
    const std::string text1 = "header\n" + rows + rows + "footer\n";
    const std::string text2 = rows + "end\n";
    const auto diffs = service->obtainDiffs(text1, text2);
    ASSERT_EQ(test::brokenPromise(text1, text2, diffs), "");
    EXPECT_GE(changeOf(diffs).kept, changeByGnuDiff(text1, text2).kept);
}

TEST_F(DiffService, FindsTheLongMatchAmongRepeatedRows) {
    // The quarter of one text that the split starts from occurs in the other at every row.
    std::string rows;
    for (int row = 0; row < 20'000; ++row) rows += "0,0,0,0\n";
    EXPECT_EQ(marked("first\n" + rows + "last\n", "begin\n" + rows + "end\n"),
              "[-first][+begin]\n" + rows + "[-last][+end]\n");
    EXPECT_EQ(marked("x" + rows + "y" + rows, rows + "y" + rows + "z"), "[-x]" + rows + "y" + rows + "[+z]");
}

TEST_F(DiffService, ReportsTextsWithLittleInCommonAsReplacedInBoundedWork) {
    // A shortest way between such texts has as many edits as bytes, and searching for it takes the square
    // of their length: two unrelated texts of 300 KB would take some minutes.
    std::mt19937 random(7);
    std::string letters(300'000, 'a');
    std::string digits(300'000, '0');
    for (size_t at = 0; at < letters.size(); at += 1 + random() % 80) {
        letters[at] = static_cast<char>('a' + random() % 26);
        digits[at] = random() % 16 == 0 ? letters[at] : static_cast<char>('0' + random() % 10);
    }
    const auto diffs = service->obtainDiffs(letters, digits);
    EXPECT_EQ(test::brokenPromise(letters, digits, diffs), "");
    EXPECT_EQ(service->obtainDiffs(std::string(300'000, 'a'), std::string(300'000, 'b')),
              (std::vector<STDiff>{{std::string(300'000, 'a'), Delete}, {std::string(300'000, 'b'), Insert}}));
}

TEST_F(DiffService, KeepsALargeSharedBlockBetweenUnrelatedParts) {
    // Lists of checksums: each has 10,000 lines of its own, then 15,000 shared ones, then 10,000 more.
    std::string shared;
    const auto [text1, text2] = test::checksumLists(&shared);
    const auto diffs = service->obtainDiffs(text1, text2);
    ASSERT_EQ(test::brokenPromise(text1, text2, diffs), "");
    const Change gnu = changeByGnuDiff(text1, text2);
    EXPECT_GE(gnu.kept, shared.size());
    EXPECT_GE(changeOf(diffs).kept, shared.size());
}

TEST_F(DiffService, ComparesRelatedTextsWithManyEditsInDetail) {
    // More edits than the point at which unrelated texts are given up on, but with much in common.
    std::mt19937 random(8);
    std::string text1;
    for (int letter = 0; letter < 200'000; ++letter) text1 += static_cast<char>('a' + random() % 26);
    std::string text2 = text1;
    for (size_t at = 0; at < text2.size(); at += 20) text2[at] = 'A';
    const auto diffs = service->obtainDiffs(text1, text2);
    EXPECT_EQ(test::brokenPromise(text1, text2, diffs), "");
    EXPECT_GT(std::ranges::count(diffs, Equal, &STDiff::operation), 9'000);
}

TEST_F(DiffService, GivesBackAnyTwoByteStrings) {
    expectPromisesKept({"a", "b", " ", "\n", std::string(1, '\0'), "\x80", "\xC3", "\xCC", "\xE2", "\xF0", "\xFF"});
}

TEST_F(DiffService, NeverSplitsAValidCharacter) {
    expectPromisesKept({"a", " ", "\n", "é", "è", "ĩ", "\u0301", "\u0300", "\u20D0", "€", "₭", "😀", "😁", "🙀"});
}

TEST(DiffFactory, SetsTheLocaleOfTheProcess) {
    // The one locale that every installation has, under the name that the factory asks for.
    const test::TempDirectory locales;
    std::filesystem::create_symlink("/usr/lib/locale/C.utf8", locales / "en_US.UTF-8");
    const test::ScopedVariable searchPath("LOCPATH", locales.path());
    test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "en_US.UTF-8");
    std::setlocale(LC_ALL, "C");
}

TEST_F(DiffService, TellsWhereAPieceWasCut) {
    const std::tuple<std::string, int64_t, int64_t> cases[] = {
        {"", 0, 0},     {"a€", -1, -1},     {"\xA9xy", 1, -1},  {"ab\xC3", -1, 2}, {"a\x80", -1, 0},
        {"\xC3", 0, 0}, {"\xE2\x82", 0, 0}, {"\x80\x80", 0, 0}, {"\xF0xy", 0, -1}, {std::string(5, '\x80'), -1, -1}};
    for (const auto& [text, first, second] : cases) {
        EXPECT_EQ(service->checkUTF8Boundaries(text), std::pair(first, second)) << testing::PrintToString(text);
    }
}

}  // namespace
