/*
 * Measures how deep elements nest in XML text by one forward scan, without recursion or a tree.
 * The main loop jumps from one '<' to the next, picks a skip function by the character behind it
 * and keeps a depth count, noting on request the elements that hold only white space. The text
 * must end with a zero byte, which is what stops the scans.
 */
#include "xml/nesting.h"

#include <cstring>
#include <string_view>

#include "core/ascii.h"

// Each skip function returns the place just behind what it skips, or the end of the text.
namespace QZ::Xml {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsWith(const char* text, std::string_view word) {
    return std::strncmp(text, word.data(), word.size()) == 0;
}

const char* skipPast(const char* text, char end) {
    const char* found = std::strchr(text, end);
    return found ? found + 1 : text + std::strlen(text);
}

const char* skipPast(const char* text, std::string_view end) {
    while (*text && !startsWith(text, end)) ++text;
    return *text ? text + end.size() : text;
}

/// A name may hold quotes and equals signs, so only an attribute's value can hide a '>'.
const char* skipTag(const char* text) {
    while (*text && *text != '>' && !isBlank(*text)) ++text;
    while (*text && *text != '>') {
        if (*text++ != '=') continue;
        while (isBlank(*text)) ++text;
        // A quoted value is jumped whole, so in b="x>y" the '>' does not end the tag.
        if (*text == '"' || *text == '\'') text = skipPast(text + 1, *text);
    }
    return *text ? text + 1 : text;
}

const char* skipDoctype(const char* text) {
    for (size_t brackets = 0; *text; ++text) {
        if (*text == '>' && brackets == 0) return text + 1;
        if (*text == '[') ++brackets;
        if (*text == ']' && brackets > 0) --brackets;
    }
    return text;
}

/// From behind "<?".
const char* skipInstruction(const char* text) {
    // The chain stops at the first mismatch, so a zero byte ends the test before anything behind
    // it is read.
    const bool isDeclaration = ascii::toLower(text[0]) == 'x' && ascii::toLower(text[1]) == 'm' &&
                               ascii::toLower(text[2]) == 'l' && isBlank(text[3]);
    return isDeclaration ? skipTag(text) : skipPast(text, "?>");
}

/// From behind "<!".
const char* skipSpecialMarkup(const char* text) {
    constexpr std::string_view kComment = "--";
    constexpr std::string_view kDoctype = "DOCTYPE";
    if (startsWith(text, kComment)) return skipPast(text + kComment.size(), "-->");
    if (startsWith(text, "[CDATA[")) return skipPast(text, "]]>");
    if (startsWith(text, kDoctype) && isBlank(text[kDoctype.size()])) return skipDoctype(text);
    return skipPast(text, '>');
}

}  // namespace

bool isNestedDeeperThan(const char* text, size_t limit, std::vector<BlankContent>* blanks) {
    const char* const begin = text;
    size_t depth = 0;
    size_t elements = 0;
    while (*(text = skipPast(text, '<'))) {
        if (*text == '?') {
            text = skipInstruction(text + 1);
        } else if (*text == '!') {
            text = skipSpecialMarkup(text + 1);
        } else if (*text == '/') {
            // A stray end tag must not take the unsigned depth below 0, where it would wrap to a
            // huge value.
            if (depth > 0) --depth;
            text = skipPast(text, '>');
        } else {
            // Tested before the element is counted: with limit 2, a third nested start tag returns
            // true, even if it closes itself.
            if (depth == limit) return true;
            text = skipTag(text);
            ++elements;
            if (text[-2] == '/') continue;
            ++depth;
            const char* blank = text;
            while (isBlank(*blank)) ++blank;
            if (blanks && blank != text && blank[0] == '<' && blank[1] == '/') {
                // In <a><b>  </b></a>, b gives element 1, offset 6 and length 2.
                blanks->push_back({elements - 1, static_cast<size_t>(text - begin), static_cast<size_t>(blank - text)});
            }
        }
    }
    return false;
}

}  // namespace QZ::Xml
