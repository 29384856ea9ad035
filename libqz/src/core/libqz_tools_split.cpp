#include <locale>
#include <sstream>
#include <utility>

#include <qz/core/libqz_tools_text.h>

#include "core/ascii.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isQuote(char character) {
    return character == '\'' || character == '"';
}

/// Where the content of a quoted piece starts, right behind its opening quote; 0 when it is not quoted.
size_t findQuotedContent(std::string_view text, char quotePrefix) {
    const size_t quote = quotePrefix != '\0' && text.front() == quotePrefix ? 1 : 0;
    return quote < text.size() && isQuote(text[quote]) ? quote + 1 : 0;
}

/// The first quote of the opening kind that no backslash protects and that a separator follows.
size_t findClosingQuote(std::string_view text, size_t content, char separator) {
    const char quote = text[content - 1];
    for (size_t i = content; i + 1 < text.size(); ++i) {
        if (text[i] == quote && text[i - 1] != '\\' && text[i + 1] == separator) return i;
    }
    return kNone;
}

}  // namespace

std::string qzFirstTokenString(const std::string& text, const std::string& separators, size_t* next) {
    const size_t separator = text.find_first_of(separators);
    const size_t length = separator == kNone ? 0 : separator + 1;
    if (next) *next = length;
    return length == 0 ? text : text.substr(0, length);
}

std::vector<std::string> qzSplitString(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(separator, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string> qzSplitString(const std::string& text, const char* separator) {
    const std::string_view sequence = viewOf(separator);
    std::vector<std::string> pieces;
    std::string piece;
    size_t matched = 0;
    for (const char byte : text) {
        if (matched > 0 && byte != sequence[matched]) piece += sequence.substr(0, std::exchange(matched, 0));

        if (matched < sequence.size() && byte == sequence[matched]) {
            ++matched;
        } else {
            piece += byte;
        }
        if (matched == sequence.size()) {
            pieces.push_back(std::exchange(piece, {}));
            matched = 0;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::vector<std::string> qzSplitStringCheckQuote(const std::string& text, char separator, bool keepQuotes,
                                                 char quotePrefix) {
    std::vector<std::string> pieces;
    for (std::string_view rest = ascii::trim(text); !rest.empty();) {
        const size_t content = findQuotedContent(rest, quotePrefix);
        const bool isQuoted = content > 0;
        const size_t marker = isQuoted ? findClosingQuote(rest, content, separator) : rest.find(separator);
        const size_t length = marker == kNone ? rest.size() : marker + (isQuoted ? 1 : 0);

        std::string_view piece = rest.substr(0, length);
        if (!keepQuotes && !isQuoted) {
            piece = ascii::trim(piece);
        } else if (!keepQuotes && length > content && piece.back() == piece[content - 1]) {
            piece = piece.substr(content, length - content - 1);
        }
        pieces.emplace_back(piece);
        rest = ascii::trim(rest.substr(std::min(length + 1, rest.size())));
    }
    return pieces;
}

std::vector<unsigned int> qzSplitIntegerList(const std::string& text, char separator) {
    std::istringstream stream(text);
    // A locale that groups digits would swallow a separating comma.
    stream.imbue(std::locale::classic());

    std::vector<unsigned int> numbers;
    for (int number = 0; stream >> number;) {
        numbers.push_back(static_cast<unsigned int>(number));
        if (stream.peek() == std::char_traits<char>::to_int_type(separator)) stream.ignore();
    }
    return numbers;
}
