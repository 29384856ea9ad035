#include "xml/attribute_bound.h"

#include <algorithm>

namespace QZ::Xml {

bool AttributeBound::admits(const xmlParserInput& input) {
    if (!input.base || !input.cur || !input.end) return true;
    const size_t start = input.consumed + static_cast<size_t>(input.cur - input.base);
    if (start != start_) {
        // The parser has moved on, and stands at the start of something that it has not parsed.
        *this = AttributeBound();
        start_ = start;
    }
    const auto* text = reinterpret_cast<const char*>(input.cur);
    const auto size = static_cast<size_t>(input.end - input.cur);
    for (; scanned_ < size; ++scanned_) {
        take(text[scanned_]);
        if (attributes_ > kMostAttributes) return false;
    }
    return true;
}

void AttributeBound::take(char c) {
    switch (place_) {
        case Place::kOutside:
            if (c == '<') place_ = Place::kAngle;
            return;
        case Place::kAngle:
            if (c == '!') {
                place_ = Place::kBang;
                matched_ = 0;
            } else if (c == '?') {
                place_ = Place::kInstruction;
                matched_ = 0;
            } else {
                // An end tag holds no equals sign outside a quoted value either.
                place_ = Place::kTag;
                attributes_ = 0;
            }
            return;
        case Place::kTag:
            if (c == '"' || c == '\'') {
                quote_ = c;
                place_ = Place::kQuoted;
            } else if (c == '=') {
                ++attributes_;
            } else if (c == '>') {
                place_ = Place::kOutside;
            }
            return;
        case Place::kQuoted:
            if (c == quote_) place_ = Place::kTag;
            return;
        case Place::kBang: {
            // "<!--" opens a comment and "<![CDATA[" a section; anything else is a declaration.
            constexpr std::string_view kComment = "--";
            constexpr std::string_view kCData = "[CDATA[";
            word_[matched_++] = c;
            const std::string_view word(word_, matched_);
            if (word == kComment || word == kCData) {
                place_ = word == kComment ? Place::kComment : Place::kCData;
                matched_ = 0;
            } else if (!kComment.starts_with(word) && !kCData.starts_with(word)) {
                place_ = Place::kDeclaration;
                take(c);
            }
            return;
        }
        case Place::kComment: awaitEnd(c, "-->"); return;
        case Place::kCData: awaitEnd(c, "]]>"); return;
        case Place::kInstruction: awaitEnd(c, "?>"); return;
        case Place::kDeclaration:
            if (quote_ != 0) {
                if (c == quote_) quote_ = 0;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
            } else if (c == '>') {
                place_ = Place::kOutside;
            }
            return;
    }
}

void AttributeBound::awaitEnd(char c, std::string_view end) {
    // Each end is a run of one character and a '>': "-->", "]]>", "?>".
    const size_t run = end.size() - 1;
    if (c == end[0]) {
        matched_ = std::min(matched_ + 1, run);
    } else if (c == '>' && matched_ == run) {
        place_ = Place::kOutside;
        matched_ = 0;
    } else {
        matched_ = 0;
    }
}

}  // namespace QZ::Xml
