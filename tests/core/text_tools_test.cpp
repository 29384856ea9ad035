/*
 * Runs the number and text helpers over tables of inputs and expected results, chosen at the
 * borders of each rule: overflow, empty or null text, repeated separators, quotes and overlapping
 * matches. Several results differ from what the standard C functions or a usual split would give,
 * and callers may rely on them as they stand here.
 */
#include <gmock/gmock.h>

#include <qz/core/libqz_tools_number.h>
#include <qz/core/libqz_tools_text.h>

namespace {

using Pieces = std::vector<std::string>;

TEST(NumberTools, ParsesIntegersAsCWritesThem) {
    // No input in the table stands for -7, so a fallback cannot be mistaken for a parsed number.
    constexpr int kFallback = -7;
    // The prefix sets the base, so "017" is 15, and "099" stops after its first 0 because 9 is no
    // octal digit. 4294967296 is 2^32 and would become 0 if it were cut to 32 bits, so the range
    // has to be checked first. "0x" without digits falls back instead of giving 0.
    const std::pair<const char*, int> cases[] = {{" \t42abc", 42},
                                                 {"+7", 7},
                                                 {"0x1F", 31},
                                                 {"017", 15},
                                                 {"099", 0},
                                                 {"0", 0},
                                                 {"-2147483648", INT32_MIN},
                                                 {"2147483648", kFallback},
                                                 {"4294967296", kFallback},
                                                 {"0x", kFallback},
                                                 {"- 5", kFallback},
                                                 {"", kFallback}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(qzToInt(text, kFallback), expected) << text;

    EXPECT_EQ(qzToInt64("-9223372036854775808", 0), INT64_MIN);
    // A minus sign wraps around for unsigned types, as it does with strtoull.
    EXPECT_EQ(qzToUInt64("-1", 0), UINT64_MAX);
    EXPECT_EQ(qzToDouble("x", 1.5), 1.5);
    // Blanks may stand before a number but not after it.
    EXPECT_TRUE(qzIsNumeric(" 1e3"));
    EXPECT_FALSE(qzIsNumeric("12 "));
}

TEST(NumberTools, FormatsSignificantDigits) {
    // With four digits, 123.456 has room for one decimal and gives 123.5, and 999.96 rounds up to
    // 1000. A whole part longer than the count is not shortened: 12345.678 stays as it is.
    // Negative values are not cut to the count either.
    const std::tuple<double, int, const char*> cases[] = {
        {123.456, 4, "123.5"},      {-123.456, 4, "-123.456"}, {12345.678, 4, "12345.678"}, {999.96, 4, "1000"},
        {0.00123456, 3, "0.00123"}, {1e-10, 3, "0"},           {-0.0001, 2, "-0"},          {100, 0, "100"}};
    for (const auto& [value, digits, text] : cases) {
        EXPECT_EQ(qzDoubleToStringWithPrecision(value, digits, false), text);
    }
    // The last argument keeps the zeros that fill up the digits.
    EXPECT_EQ(qzFloatToStringWithPrecision(2.5F, 3, true), "2.50");
    // 301 digits, a point and six decimals: the number is written out in full, never with an
    // exponent.
    EXPECT_EQ(qzToString(1e300).size(), 308U);
}

TEST(NumberTools, RemovesZerosButNotFromAnExponent) {
    EXPECT_EQ(qzRemoveLeadingZeros("00.5"), "0.5");
    EXPECT_EQ(qzRemoveLeadingZeros("000"), "0");
    EXPECT_EQ(qzRemoveTrailingZeros("1.00", false), "1.");
    EXPECT_EQ(qzRemoveTrailingZeros("1.00", true), "1");
    // Without a decimal point the zeros are part of the value and stay.
    EXPECT_EQ(qzRemoveTrailingZeros("100", true), "100");
    EXPECT_EQ(qzRemoveTrailingZeros("2.50E-10", true), "2.50E-10");
}

TEST(TextTools, OrdersNaturally) {
    // Runs of digits compare as numbers, so 16.2 comes before 16.10, even when they are too long
    // for 64 bits. If the values are equal, more leading zeros come first. Case does not count,
    // and "_" sorts after the letters.
    const char* ascending[] = {"",
                               "007",
                               "7",
                               "16.2.0000-with-a-long-suffix",
                               "16.10.0000-with-a-long-suffix",
                               "99999999999999999999998",
                               "99999999999999999999999",
                               "a2",
                               "A10",
                               "_",
                               "é"};
    for (size_t i = 1; i < std::size(ascending); ++i) {
        // Each neighbouring pair is compared both ways and must give exactly -1 and 1, not just
        // any negative or positive number.
        EXPECT_EQ(qzCompareStringsLogical(ascending[i - 1], ascending[i]), -1) << ascending[i];
        EXPECT_EQ(qzCompareStringsLogical(ascending[i], ascending[i - 1]), 1) << ascending[i];
    }
    EXPECT_EQ(qzCompareStringsLogical("abc1", "ABC1"), 0);
}

TEST(TextTools, FoldsAsciiOnlyAndNeverFindsAnEmptyNeedle) {
    EXPECT_TRUE(qzEqualStrings(nullptr, "", true));
    EXPECT_FALSE(qzEqualStringsCI("é", "É"));
    // "_" is 0x5F, between "A" at 0x41 and "a" at 0x61, so this holds only if letters are folded
    // to lower case.
    EXPECT_LT(qzCompareStringsCI("_", "A"), 0);
    EXPECT_TRUE(qzSuffixStringCI("REPORT.PDF", ".pdf"));
    EXPECT_FALSE(qzContainStringCS("", ""));
    // The text ends at its first zero byte, so the "b" behind it is not found.
    EXPECT_FALSE(qzContainStringCS(std::string("a\0b", 3), std::string("b")));
    EXPECT_TRUE(qzFindTwoStringsInSet("A", "b", {"a", "B"}, false));
}

TEST(TextTools, Splits) {
    // Empty pieces at the start and in the middle are kept, but none follows the last separator.
    EXPECT_EQ(qzSplitString(",a,,b,", ','), (Pieces{"", "a", "", "b"}));
    EXPECT_EQ(qzSplitString("a::::b:c:", "::"), (Pieces{"a", "", "b:c"}));
    EXPECT_EQ(qzSplitString("ab", ""), (Pieces{"a", "b"}));
    // "x" is left out because it is no number, while -1 wraps to the largest value.
    EXPECT_THAT(qzSplitIntegerList("1, 2,-1,x,3", ','), testing::ElementsAre(1, 2, UINT32_MAX));

    // Blanks around a piece are trimmed, and a separator inside quotes does not split. The prefix
    // N goes only when a quote follows it, so "No" keeps its letter. An escaped quote does not
    // close the piece and keeps its backslash. A quote that is never closed leaves the rest as one
    // piece, quote and comma included.
    const std::tuple<const char*, bool, Pieces> quoted[] = {{"a, b ,,c,", false, {"a", "b", "", "c"}},
                                                            {"'x,y', z", false, {"x,y", "z"}},
                                                            {"'x,y', z", true, {"'x,y'", "z"}},
                                                            {"N'q',No,\"r\"", false, {"q", "No", "r"}},
                                                            {R"('a\',b',c)", false, {R"(a\',b)", "c"}},
                                                            {"'open, still", false, {"'open, still"}},
                                                            {"'", false, {"'"}}};
    for (const auto& [text, keep, pieces] : quoted) EXPECT_EQ(qzSplitStringCheckQuote(text, ',', keep, 'N'), pieces);
}

TEST(TextTools, EditsAndJoins) {
    // The inserted text is not searched again; otherwise this would never end.
    EXPECT_EQ(qzReplaceString("aXa", "a", "aa"), "aaXaa");
    EXPECT_EQ(qzReplaceString("a", "", "b"), "a");
    // Needles that overlap themselves, where a search must fall back to part of what matched.
    EXPECT_EQ(qzReplaceString("aaaaa", "aa", "b"), "bba");
    EXPECT_EQ(qzReplaceString("abaabaabab", "abab", "-"), "abaaba-");
    // The match starts at index 3, inside the stretch that had already matched from index 0 before
    // it failed.
    EXPECT_EQ(qzReplaceString("aabaabaaab", "aabaaab", "x"), "aabx");
    EXPECT_TRUE(qzContainStringCI("xxAbAbAc", "ababac"));
    EXPECT_FALSE(qzContainStringCS("ababab", "abac"));
    std::string path = "a//b///c";
    // The argument is changed in place, while the return value is the text as it was before.
    EXPECT_EQ(qzCombineConsecutiveTargetCharIntoOne(path, '/'), "a//b///c");
    EXPECT_EQ(path, "a/b/c");
    EXPECT_EQ(qzConcatURL({"", "api/", "/v1", "docs"}), "api/v1/docs");
    // The output is cut at 4095 characters.
    EXPECT_EQ(qzFormatString("%5000d", 1).size(), 4095U);
    EXPECT_EQ(qzHash("abc", 3), 0xED131F5BU);
    EXPECT_EQ(unsignedCharsetFromString("GBK"), 936U);
    EXPECT_EQ(unsignedCharsetToString(1252), "utf8");
}

}  // namespace
