#include <set>

#include <gmock/gmock.h>

#include <qz/text/ics_data_regular_expression_string.h>

#include "support/services.h"

namespace {

using namespace std::string_literals;
using Strings = std::set<std::string>;

std::string repeated(const std::string& text, size_t times) {
    std::string result;
    while (times-- > 0) result += text;
    return result;
}

class PatternStrings : public testing::Test {
protected:
    std::string one(const std::string& pattern) {
        generator->ParseRegx(pattern.c_str());
        return generator->RandString(engine);
    }

    void expectOutcomes(const std::vector<std::pair<std::string, Strings>>& cases) {
        for (const auto& [pattern, expected] : cases) {
            Strings outcomes = {one(pattern)};
            for (int i = 0; i < 300; ++i) outcomes.insert(generator->RandString(engine));
            EXPECT_EQ(outcomes, expected) << pattern;
        }
    }

    /// The draw that the generator should make next. Rejections are too rare to meet here.
    uint64_t nextDraw(uint64_t count) {
        __extension__ using Product = unsigned __int128;
        return static_cast<uint64_t>(Product{twin()} * count >> 64);
    }

    const std::unique_ptr<ICSDataRegularExpressionString> generator{
        test::app()->obtainCSDataRegularExpressionStringFactory()->createCSDataRegularExpressionString()};
    std::mt19937_64 engine{7};
    std::mt19937_64 twin{7};
};

TEST_F(PatternStrings, NullKeepsThePatternAndAnEmptyOneClearsIt) {
    EXPECT_EQ(generator->RandString(engine), "");
    EXPECT_EQ(one("abc"), "abc");
    generator->ParseRegx(nullptr);
    EXPECT_EQ(generator->RandString(engine), "abc");
    EXPECT_EQ(one(""), "");
}

TEST_F(PatternStrings, AnchorsEscapesAndLiterals) {
    expectOutcomes({{"^^a$b$", {"ab"}},
                    {"a^b", {"a^b"}},
                    {"^?^", {"^"}},
                    {"(^a|^b)", {"a", "b"}},
                    {"*a)", {"*a)"}},
                    {R"(\t\.\b\0\)", {"\t.b\0\\"s}},
                    {"é€😀{2}", {"é€😀😀"}},
                    {"\xE4x", {"äx"}}});
}

TEST_F(PatternStrings, Quantifiers) {
    expectOutcomes({{"a*?", {"", "a", "aa", "aaa"}},
                    {"a++", {"a", "aa", "aaa", "aaaa"}},
                    {"a{2,}", {"aa", "aaa", "aaaa", "aaaaa"}},
                    {"a{,1}", {"", "a"}},
                    {"a{3,2}", {"aaa"}},
                    {"a{}b{0}", {""}},
                    {"a?*", {"*", "a*"}},
                    {"a?{2}", {"{2}", "a{2}"}},
                    {"a{x", {"a{x"}},
                    {"a{1,2147483648}", {"a{1,2147483648}"}}});
    EXPECT_EQ(one("a{65536}").size(), 65535U);
    EXPECT_EQ(one("a{2147483647,}").size(), 65535U);
}

TEST_F(PatternStrings, Classes) {
    expectOutcomes({{"[a-cb]", {"a", "b", "c"}},
                    {"[-a^]", {"-", "a", "^"}},
                    {"[a-]", {"a", "-"}},
                    {"[]x[z-a]", {"x"}},
                    {R"([\s\]\1])", {"\t", " ", "]", "1"}},
                    {R"([^\D0-7])", {"8", "9"}},
                    {"[\uD7FF-\uE000]", {"\uD7FF", "\uE000"}},
                    {"[abc", {"[abc"}},
                    {"([)])", {")"}}});
}

TEST_F(PatternStrings, GroupsAndReferences) {
    expectOutcomes({{R"((ab|cd)\1)", {"abab", "cdcd"}},
                    {R"(\1(a))", {"1a"}},
                    {R"((a)?\1)", {"", "aa"}},
                    {R"((a\1)\1)", {"aaaa"}},
                    {R"((?:a)(?=b)(?!x)(?>c)(d)\1)", {"abcdd"}},
                    {"(a|)|", {"a"}},
                    {"(abc", {"(abc"}},
                    {"(?:a", {":a", "(:a"}},
                    // The unclosed group has used up numbers 1 and 2, so "(a)" is the third.
                    {R"(((a)\1\2-\3\4)", {"(a-a4"}}});
}

TEST_F(PatternStrings, SeededStringsFollowTheDrawingRule) {
    generator->ParseRegx(R"((a|b|c)[z]x{1}y{2}\d{1,3})");
    for (int i = 0; i < 100; ++i) {
        std::string expected = nextDraw(2) == 0 ? "a" : nextDraw(2) == 0 ? "b" : "c";
        // A set of one and a fixed count above one still draw.
        twin.discard(2);
        expected += "zxyy";
        for (uint64_t digits = 1 + nextDraw(3); digits > 0; --digits) expected += std::to_string(nextDraw(10));
        ASSERT_EQ(generator->RandString(engine), expected);
    }
    EXPECT_EQ(engine, twin);
}

TEST_F(PatternStrings, HostilePatternsNeitherHangNorOverflowTheStack) {
    constexpr size_t kDepth = 100'000;
    EXPECT_TRUE(one(repeated("(", kDepth)) == repeated("(", kDepth));
    EXPECT_TRUE(one(repeated("[", kDepth)) == repeated("[", kDepth));
    EXPECT_TRUE(one(repeated("(a", kDepth) + repeated(")", kDepth)) == repeated("a", kDepth));
    EXPECT_EQ(one(repeated("a|", kDepth)), "a");
}

TEST_F(PatternStrings, StringsBeyondTheLimitComeOutEmpty) {
    constexpr size_t kLimit = 1 << 20;
    EXPECT_EQ(one("(a{65535}){65535}"), "");
    EXPECT_EQ(one("(a{1024}){1024}").size(), kLimit);
    EXPECT_EQ(one("(a{1024}){1024}b"), "");
    // References double what is there; the copy that would pass the limit is not made.
    EXPECT_EQ(one(R"((a{65535})(\1\1){64})"), "");
    EXPECT_EQ(one(R"((a{65535}){64}(\1){65535})"), "");
    // Nothing produced, but four billion steps taken.
    EXPECT_EQ(one(R"(((\1){65535}){65535})"), "");
    EXPECT_EQ(one("x"), "x");
}

}  // namespace
