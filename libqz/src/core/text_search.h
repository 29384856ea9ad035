#pragma once

#include <string_view>
#include <vector>

/// Finds one needle in texts in time linear in both. A plain search compares the needle afresh at
/// every position, so one that almost matches everywhere costs the product of their lengths.
class TextSearch {
public:
    static constexpr size_t npos = std::string_view::npos;

    /// Keeps a view of `needle`, which must outlive the search.
    explicit TextSearch(std::string_view needle) : needle_(needle), fallback_(needle.size()) {
        // How much of the needle still matches after a mismatch that follows its first i + 1 bytes.
        for (size_t i = 1, matched = 0; i < needle.size(); ++i) {
            while (matched > 0 && needle[i] != needle[matched]) matched = fallback_[matched - 1];
            if (needle[i] == needle[matched]) ++matched;
            fallback_[i] = matched;
        }
    }

    /// The position of the first occurrence at or after `from`, or `npos`.
    size_t find(std::string_view text, size_t from = 0) const {
        if (needle_.empty()) return from <= text.size() ? from : npos;
        for (size_t i = from, matched = 0; i < text.size(); ++i) {
            // Where nothing matches yet, the library's own search skips to the next first byte.
            if (matched == 0) i = text.find(needle_[0], i);
            if (i == npos) return npos;
            while (matched > 0 && text[i] != needle_[matched]) matched = fallback_[matched - 1];
            if (text[i] == needle_[matched]) ++matched;
            if (matched == needle_.size()) return i + 1 - matched;
        }
        return npos;
    }

private:
    std::string_view needle_;
    std::vector<size_t> fallback_;
};
