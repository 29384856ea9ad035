/*
 * Compares and searches strings by bytes, with or without regard to case, and in a natural order
 * that reads runs of digits as numbers. The overloads for `std::string` pass on `c_str()`, so for
 * them a text ends at its first null character. Equality rests on the three-way comparisons, and
 * the case-blind searches fold both texts and then run the case-sensitive ones.
 */
#include <algorithm>
#include <compare>

#include <qz/core/libqz_tools_text.h>

#include "core/ascii.h"
#include "core/text_search.h"

namespace {

int toSign(std::strong_ordering order) {
    if (std::is_eq(order)) return 0;
    return std::is_lt(order) ? -1 : 1;
}

// Plain `char` may be signed, which would put bytes from 0x80 up before the ASCII ones; as
// unsigned, 0xC3 is 195 and follows 'z', 122.
std::strong_ordering compareBytes(char first, char second) {
    return static_cast<unsigned char>(first) <=> static_cast<unsigned char>(second);
}

/// Removes the leading digits from `text` and returns them.
std::string_view takeNumber(std::string_view& text) {
    const std::string_view number = text.substr(0, text.find_first_not_of("0123456789"));
    text.remove_prefix(number.size());
    return number;
}

/// By value, however long they are; of two equal numbers the one with more leading zeros comes first.
std::strong_ordering compareNumbers(std::string_view first, std::string_view second) {
    const std::string_view firstDigits = ascii::trimLeft(first, "0");
    const std::string_view secondDigits = ascii::trimLeft(second, "0");
    // Without leading zeros the longer number is the greater, so nothing is converted and nothing
    // can overflow: 10 beats 9 by two digits to one. At equal lengths the order of the texts is
    // the order of the values.
    if (firstDigits.size() != secondDigits.size()) return firstDigits.size() <=> secondDigits.size();
    if (firstDigits != secondDigits) return firstDigits <=> secondDigits;
    // The operands are swapped: "007" against "7" compares 1 with 3 and comes out less.
    return second.size() <=> first.size();
}

// Each turn settles one pair of digit runs or one pair of characters. "file2" and "File10" agree
// letter by letter, then 2 against 10 puts the first one ahead.
std::strong_ordering compareNaturally(std::string_view first, std::string_view second) {
    while (!first.empty() && !second.empty()) {
        const bool atNumber = ascii::isDigit(first.front());
        if (atNumber != ascii::isDigit(second.front())) {
            // A digit goes before any other character, even a space, whose byte is lower.
            return atNumber ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (atNumber) {
            if (const auto order = compareNumbers(takeNumber(first), takeNumber(second)); std::is_neq(order)) {
                return order;
            }
            continue;
        }
        // Folding to upper case decides where the characters between the cases go: '_' is 0x5F,
        // after 'Z' at 0x5A, so it follows the letters here, while `qzCompareStringsCI` folds to
        // lower case and puts it before 'a' at 0x61.
        const auto order = compareBytes(ascii::toUpper(first.front()), ascii::toUpper(second.front()));
        if (std::is_neq(order)) return order;
        first.remove_prefix(1);
        second.remove_prefix(1);
    }
    // At least one text is used up, so the one with something left comes second.
    return first.size() <=> second.size();
}

std::string folded(const char* text) {
    return qzToLower(std::string(viewOf(text)));
}

}  // namespace

bool qzEmptyString(const std::string& text) {
    return qzEmptyString(text.c_str());
}

bool qzEmptyString(const char* text) {
    return !text || *text == '\0';
}

bool qzEqualStrings(const std::string& first, const std::string& second, bool caseSensitive) {
    return qzEqualStrings(first.c_str(), second.c_str(), caseSensitive);
}

bool qzEqualStrings(const char* first, const char* second, bool caseSensitive) {
    return qzCompareStrings(first, second, caseSensitive) == 0;
}

bool qzEqualStringsCI(const std::string& first, const std::string& second) {
    return qzEqualStrings(first, second, false);
}

bool qzEqualStringsCI(const char* first, const char* second) {
    return qzEqualStrings(first, second, false);
}

bool qzEqualStringsCS(const std::string& first, const std::string& second) {
    return qzEqualStrings(first, second, true);
}

bool qzEqualStringsCS(const char* first, const char* second) {
    return qzEqualStrings(first, second, true);
}

int qzCompareStrings(const char* first, const char* second, bool caseSensitive) {
    return caseSensitive ? qzCompareStringsCS(first, second) : qzCompareStringsCI(first, second);
}

int qzCompareStringsCS(const char* first, const char* second) {
    return toSign(viewOf(first) <=> viewOf(second));
}

int qzCompareStringsCI(const char* first, const char* second) {
    const std::string_view left = viewOf(first);
    const std::string_view right = viewOf(second);
    return toSign(std::lexicographical_compare_three_way(
        left.begin(), left.end(), right.begin(), right.end(),
        [](char a, char b) { return compareBytes(ascii::toLower(a), ascii::toLower(b)); }));
}

int qzCompareStringsLogical(const char* first, const char* second) {
    return qzCompareStringsLogical_NonNative(first, second);
}

int qzCompareStringsLogical_NonNative(const char* first, const char* second) {
    return toSign(compareNaturally(viewOf(first), viewOf(second)));
}

bool qzContainStringCS(const char* text, const char* needle) {
    // An empty or null needle is never found, unlike with `std::string_view::find`, which finds an
    // empty one at once. The prefix and suffix tests keep the same rule.
    return !qzEmptyString(needle) && TextSearch(viewOf(needle)).find(viewOf(text)) != TextSearch::npos;
}

bool qzContainStringCS(const std::string& text, const std::string& needle) {
    return qzContainStringCS(text.c_str(), needle.c_str());
}

bool qzContainStringCI(const char* text, const char* needle) {
    return qzContainStringCS(folded(text), folded(needle));
}

bool qzContainStringCI(const std::string& text, const std::string& needle) {
    return qzContainStringCI(text.c_str(), needle.c_str());
}

bool qzPrefixStringCS(const char* text, const char* needle) {
    return !qzEmptyString(needle) && viewOf(text).starts_with(needle);
}

bool qzPrefixStringCS(const std::string& text, const std::string& needle) {
    return qzPrefixStringCS(text.c_str(), needle.c_str());
}

bool qzPrefixStringCI(const char* text, const char* needle) {
    return qzPrefixStringCS(folded(text), folded(needle));
}

bool qzPrefixStringCI(const std::string& text, const std::string& needle) {
    return qzPrefixStringCI(text.c_str(), needle.c_str());
}

bool qzSuffixStringCS(const char* text, const char* needle) {
    return !qzEmptyString(needle) && viewOf(text).ends_with(needle);
}

bool qzSuffixStringCS(const std::string& text, const std::string& needle) {
    return qzSuffixStringCS(text.c_str(), needle.c_str());
}

bool qzSuffixStringCI(const char* text, const char* needle) {
    return qzSuffixStringCS(folded(text), folded(needle));
}

bool qzSuffixStringCI(const std::string& text, const std::string& needle) {
    return qzSuffixStringCI(text.c_str(), needle.c_str());
}

bool qzFindStringInSet(const std::string& text, const std::set<std::string>& set, bool caseSensitive) {
    // An exact lookup uses the set's own order and compares whole strings, null characters
    // included. Without regard to case that order is of no help, so the elements are tried one by
    // one, each only up to its first null character.
    if (caseSensitive) return set.contains(text);
    return std::ranges::any_of(set, [&](const std::string& element) { return qzEqualStringsCI(element, text); });
}

bool qzFindTwoStringsInSet(const std::string& first, const std::string& second, const std::set<std::string>& set,
                           bool caseSensitive) {
    return qzFindStringInSet(first, set, caseSensitive) && qzFindStringInSet(second, set, caseSensitive);
}
