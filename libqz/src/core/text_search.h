#pragma once

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

/// Finds one needle in texts of `Char` in time linear in both. A plain search compares the needle
/// afresh at every position, so one that almost matches everywhere costs the product of their lengths.
/// Learns about the needle as a search needs it, so a search that fails early costs little however
/// long the needle is. One object must not be used by two threads at once.
template <class Char>
class BasicTextSearch {
public:
    using View = std::basic_string_view<Char>;
    static constexpr size_t npos = View::npos;

    /// Keeps a view of `needle`, which must outlive the search.
    explicit BasicTextSearch(View needle) : needle_(needle) {}

    /// The position of the first occurrence at or after `from`, or `npos`.
    size_t find(View text, size_t from = 0) const {
        if (needle_.empty()) return from <= text.size() ? from : npos;
        if (from > text.size() || text.size() - from < needle_.size()) return npos;
        if (needle_.size() >= kLeastForSkipping && text.size() - from >= kBuckets) {
            const auto [found, rest] = findBySkipping(text, from);
            if (found != npos || rest == npos) return found;
            from = rest;
        }
        return findByMatching(text, from);
    }

private:
    /// Needles at least this long are first looked for by skipping over the text.
    static constexpr size_t kLeastForSkipping = 16;
    /// The characters at the end of a place that tell how far to move on.
    static constexpr size_t kGram = 4;
    static constexpr size_t kBuckets = 4096;
    /// How much of the needle's end the skips are learnt from, and so the furthest skip.
    static constexpr size_t kLearnt = 4 * kBuckets;

    /// The bucket of the `kGram` characters that end at `end`.
    static size_t bucketAt(View text, size_t end) {
        size_t hash = 0;
        for (size_t i = end + 1 - kGram; i <= end; ++i) {
            hash = hash * 0x9E37'79B1 + static_cast<std::make_unsigned_t<Char>>(text[i]);
        }
        return (hash ^ hash >> 16) % kBuckets;
    }

    /// Looks at the last characters under each place that the needle could take, and moves on as far
    /// as they allow, which passes over most of an ordinary text unread. Gives up once it has compared
    /// as many characters as the text holds, which a text of many near matches makes it do: returns
    /// the first occurrence, or nothing and where no occurrence has been ruled out yet.
    std::pair<size_t, size_t> findBySkipping(View text, size_t from) const {
        const size_t last = needle_.size() - 1;
        if (shifts_.empty()) {
            // Past a place whose last characters the end of the needle does not hold, it fits only beyond
            // that end, or beyond those characters.
            const size_t first = last > kLearnt + kGram - 1 ? last - kLearnt : kGram - 1;
            shifts_.assign(kBuckets, std::min(last - first + 1, last + 2 - kGram));
            for (size_t end = first; end < last; ++end) shifts_[bucketAt(needle_, end)] = last - end;
        }
        const size_t ownBucket = bucketAt(needle_, last);
        size_t budget = text.size() - from;
        for (size_t at = from; at + last < text.size();) {
            const size_t bucket = bucketAt(text, at + last);
            if (bucket == ownBucket) {
                size_t matched = 0;
                while (matched <= last && text[at + matched] == needle_[matched]) ++matched;
                if (matched > last) return {at, npos};
                if (matched >= budget) return {npos, at};
                budget -= matched + 1;
            }
            at += shifts_[bucket];
        }
        return {npos, npos};
    }

    size_t findByMatching(View text, size_t from) const {
        for (size_t i = from, matched = 0; i < text.size(); ++i) {
            // Where nothing matches yet, the library's own search skips to the next first character.
            if (matched == 0) i = text.find(needle_[0], i);
            if (i == npos || text.size() - i < needle_.size() - matched) return npos;
            while (matched > 0 && text[i] != needle_[matched]) matched = fallback(matched - 1);
            if (text[i] == needle_[matched]) ++matched;
            if (matched == needle_.size()) return i + 1 - matched;
        }
        return npos;
    }

    /// How much of the needle still matches after a mismatch that follows its first i + 1 characters.
    /// Each entry is worked out from those before it when it is first asked for: a search asks for
    /// entry i only after it has matched i + 1 characters of the text.
    size_t fallback(size_t i) const {
        while (fallback_.size() <= i) {
            const size_t next = fallback_.size();
            size_t matched = next == 0 ? 0 : fallback_.back();
            if (next > 0) {
                while (matched > 0 && needle_[next] != needle_[matched]) matched = fallback_[matched - 1];
                if (needle_[next] == needle_[matched]) ++matched;
            }
            fallback_.push_back(matched);
        }
        return fallback_[i];
    }

    View needle_;
    mutable std::vector<size_t> shifts_;
    mutable std::vector<size_t> fallback_;
};

using TextSearch = BasicTextSearch<char>;
