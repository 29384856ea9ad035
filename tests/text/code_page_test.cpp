#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace {

std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t index = 0; index < count; ++index) text += piece;
    return text;
}

TEST(CodePages, TextCutIntoPiecesOfAnySizeConvertsAsAWhole) {
    // Characters of each length, and the mode switches of the stateful code pages, fall across the
    // places at which ICU gets the next piece.
    const std::string mixed = repeated("a\U0001F600日ä¥", 300);
    const std::string japanese = repeated("日本語 text ", 200);
    const std::pair<std::string, int> texts[] = {{mixed, 65001},
                                                 {mixed, 12000},
                                                 {mixed, 1201},
                                                 {japanese, 932},
                                                 {japanese, 50220},
                                                 {japanese, 51932},
                                                 {repeated("中文 text ", 200), 52936}};
    for (const auto& [utf8, codePage] : texts) {
        const auto encoded = platform::convertCodePage(utf8, 65001, codePage);
        ASSERT_TRUE(encoded) << codePage;
        ASSERT_TRUE(platform::convertCodePage(*encoded, codePage, 65001) == utf8) << codePage;
        for (const size_t pieceSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
            EXPECT_TRUE(platform::convertCodePage(*encoded, codePage, 65001, pieceSize) == utf8)
                << codePage << " in pieces of " << pieceSize;
            EXPECT_TRUE(platform::convertCodePage(utf8, 65001, codePage, pieceSize) == encoded)
                << codePage << " in pieces of " << pieceSize;
        }
    }
    // A character cut short at the very end is still one replacement character.
    EXPECT_EQ(platform::convertCodePage("a\xE6\x97", 65001, 1200, 1), std::string("a\0\xFD\xFF", 4));
}

}  // namespace
