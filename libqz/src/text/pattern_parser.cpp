#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <utility>

#include "core/ascii.h"
#include "text/pattern.h"

namespace pattern {
namespace {

using std::string_view;

constexpr size_t kMaxCount = 65535;
/// How far an open-ended quantifier goes beyond its minimum.
constexpr size_t kOpenEndedExtra = 3;

/// Removes `expected` from the front of `text`, if it is there.
bool skip(string_view& text, char expected) {
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(1);
    return true;
}

// Characters and classes.

using Symbol = std::variant<char32_t, Charset>;

std::optional<Charset> namedSet(char name) {
    switch (name) {
        case 'd': return Charset({{'0', '9'}});
        case 's': return Charset({{'\t', '\t'}, {' ', ' '}});
        case 'w': return Charset({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
        default: return std::nullopt;
    }
}

/// Takes a character or an escape. An escaped digit is that digit.
Symbol takeSymbol(string_view& text) {
    if (text.size() < 2 || !skip(text, '\\')) return takeCharacter(text);

    const char name = text.front();
    const char32_t character = takeCharacter(text);
    if (const auto set = namedSet(ascii::toLower(name))) return ascii::isUpper(name) ? set->complement() : *set;
    const size_t control = string_view("fnrtv").find(name);
    return control != string_view::npos ? U"\f\n\r\t\v"[control] : character;
}

/// Takes the "-y" that makes a range of the character before it.
std::optional<char32_t> takeRangeEnd(string_view& text) {
    string_view rest = text;
    if (!skip(rest, '-') || rest.starts_with(']')) return std::nullopt;
    const Symbol end = takeSymbol(rest);
    if (!std::holds_alternative<char32_t>(end)) return std::nullopt;
    text = rest;
    return std::get<char32_t>(end);
}

/// Takes what follows the "[" of a class that is known to be closed.
Charset takeClass(string_view& text) {
    const bool excludes = skip(text, '^');
    Charset::Ranges ranges;
    while (!skip(text, ']')) {
        const Symbol symbol = takeSymbol(text);
        if (const auto* set = std::get_if<Charset>(&symbol)) {
            ranges.insert(ranges.end(), set->ranges().begin(), set->ranges().end());
        } else if (const auto last = takeRangeEnd(text)) {
            Charset::addScalarValues(ranges, std::get<char32_t>(symbol), *last);
        } else {
            ranges.push_back({std::get<char32_t>(symbol), std::get<char32_t>(symbol)});
        }
    }
    const Charset set(std::move(ranges));
    return excludes ? set.complement() : set;
}

// Quantifiers.

struct Counts {
    size_t min;
    size_t max;
};

Counts atLeast(size_t min) {
    return {min, std::min(min + kOpenEndedExtra, kMaxCount)};
}

/// Takes nothing unless `text` starts with a number that fits in 32 signed bits.
std::optional<size_t> takeCount(string_view& text) {
    if (text.empty() || !ascii::isDigit(text.front())) return std::nullopt;
    int32_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(end - text.data());
    return std::min<size_t>(count, kMaxCount);
}

std::optional<Counts> takeQuantifier(string_view& text) {
    if (skip(text, '*')) return atLeast(0);
    if (skip(text, '+')) return atLeast(1);
    if (skip(text, '?')) return Counts{0, 1};

    string_view rest = text;
    if (!skip(rest, '{')) return std::nullopt;
    const size_t min = takeCount(rest).value_or(0);
    const std::optional<size_t> max = skip(rest, ',') ? takeCount(rest) : min;
    if (!skip(rest, '}')) return std::nullopt;
    text = rest;
    return max ? Counts{min, std::max(min, *max)} : atLeast(min);
}

// Groups.

/// Whether the group whose "(" came just before `rest` is a capturing one.
bool captures(string_view rest) {
    return rest.size() < 2 || rest[0] != '?' || string_view("!:=>").find(rest[1]) == string_view::npos;
}

/// Tells which brackets are never closed, so that the parser need not try them and go back.
class Brackets {
public:
    explicit Brackets(string_view pattern) {
        forEachUnescaped(pattern, [&](size_t position) {
            if (pattern[position] == ']') lastClassEnd_ = position;
        });
        findUnclosedGroups(pattern);
    }

    bool isClassClosed(size_t position) const { return position < lastClassEnd_; }

    /// For a "(" that is never closed, how many group numbers it uses up; nothing for any other.
    std::optional<size_t> numbersLostAt(size_t position) const {
        const auto found = unclosedGroups_.find(position);
        return found != unclosedGroups_.end() ? std::optional(found->second) : std::nullopt;
    }

private:
    template <class Visit>
    static void forEachUnescaped(string_view pattern, Visit visit) {
        for (size_t position = 0; position < pattern.size(); position += pattern[position] == '\\' ? 2 : 1) {
            visit(position);
        }
    }

    void findUnclosedGroups(string_view pattern) {
        std::vector<size_t> all;
        std::vector<size_t> open;
        bool isInClass = false;
        forEachUnescaped(pattern, [&](size_t position) {
            const char byte = pattern[position];
            if (isInClass || byte == '[') {
                isInClass = byte != ']' && isClassClosed(position);
            } else if (byte == '(') {
                all.push_back(position);
                open.push_back(position);
            } else if (byte == ')' && !open.empty()) {
                open.pop_back();
            }
        });

        // An unclosed group counts as read to the end of the pattern and then given up. The numbers that
        // it and all the groups after it took on the way are not handed out again.
        size_t takenByRest = 0;
        for (auto position = all.rbegin(); position != all.rend(); ++position) {
            const size_t taken = takenByRest + (captures(pattern.substr(*position + 1)) ? 1 : 0);
            const bool isUnclosed = std::ranges::binary_search(open, *position);
            if (isUnclosed) unclosedGroups_[*position] = taken;
            takenByRest = std::min(isUnclosed ? taken + takenByRest : taken, kMaxCaptures);
        }
    }

    size_t lastClassEnd_ = 0;
    std::map<size_t, size_t> unclosedGroups_;
};

class Parser {
public:
    explicit Parser(string_view pattern) : size_(pattern.size()), rest_(pattern), brackets_(pattern) {}

    Tree run() {
        levels_.emplace_back();
        while (!rest_.empty()) parseNext();
        const Item root = closeLevel();
        return {std::move(nodes_), root};
    }

private:
    /// Nothing for a construct that produces nothing.
    using Item = std::optional<NodeId>;

    /// A group being read, or the pattern itself.
    struct Level {
        std::optional<size_t> capture;
        bool isDiscarded = false;
        std::vector<NodeId> alternatives;
        // Of the alternative being read:
        std::vector<NodeId> items;
        bool isAtStart = true;
    };

    void parseNext() {
        const size_t position = size_ - rest_.size();
        if (levels_.back().isAtStart && skip(rest_, '^')) return addStartAnchor();
        if (skip(rest_, '|')) return endAlternative();
        if (levels_.size() > 1 && skip(rest_, ')')) return addItem(closeLevel());
        if (skip(rest_, '(')) return openGroup(position);
        if (brackets_.isClassClosed(position) && skip(rest_, '[')) return addItem(makeSet(takeClass(rest_)));
        if (skip(rest_, '$')) return addItem(std::nullopt);
        if (skip(rest_, '.')) return addItem(makeSet(Charset({{' ', '~'}})));
        addItem(rest_.size() > 1 && rest_[0] == '\\' && ascii::isDigit(rest_[1]) ? takeReference() : takeLiteral());
    }

    /// Another anchor may follow, unless this one has a quantifier.
    void addStartAnchor() {
        const size_t unread = rest_.size();
        addItem(std::nullopt);
        levels_.back().isAtStart = rest_.size() == unread;
    }

    /// Adds an item to the current alternative, along with the quantifier that follows it.
    void addItem(Item item) {
        if (const auto counts = takeQuantifier(rest_)) {
            item = makeRepeat(item, *counts);
            // One lazy or possessive mark is allowed, and changes nothing.
            if (!skip(rest_, '?')) skip(rest_, '+');
        }
        if (item) levels_.back().items.push_back(*item);
        levels_.back().isAtStart = false;
    }

    Item takeLiteral() {
        Symbol symbol = takeSymbol(rest_);
        if (auto* set = std::get_if<Charset>(&symbol)) return makeSet(std::move(*set));
        return make(Text{std::get<char32_t>(symbol)});
    }

    Item takeReference() {
        const char digit = rest_[1];
        rest_.remove_prefix(2);
        const auto number = static_cast<size_t>(digit - '0');
        if (number == 0) return make(Text{U'\0'});
        return number <= groupCount_ ? make(Ref{number - 1}) : make(Text{static_cast<char32_t>(digit)});
    }

    void openGroup(size_t position) {
        if (const auto lost = brackets_.numbersLostAt(position)) {
            groupCount_ += *lost;
            return addItem(make(Text{U'('}));
        }
        Level& level = levels_.emplace_back();
        if (!captures(rest_)) {
            level.isDiscarded = rest_.starts_with("?!");
            rest_.remove_prefix(2);
        } else if (++groupCount_ <= kMaxCaptures) {
            level.capture = groupCount_ - 1;
        }
    }

    void endAlternative() {
        Level& level = levels_.back();
        std::vector<NodeId> items = std::exchange(level.items, {});
        level.isAtStart = true;
        if (items.empty()) return;
        level.alternatives.push_back(items.size() == 1 ? items.front() : make(Seq{std::move(items)}));
    }

    Item closeLevel() {
        endAlternative();
        Level level = std::move(levels_.back());
        levels_.pop_back();
        if (level.isDiscarded || level.alternatives.empty()) return std::nullopt;

        NodeId content = level.alternatives.back();
        for (auto left = level.alternatives.rbegin() + 1; left != level.alternatives.rend(); ++left) {
            content = make(Select{*left, content});
        }
        return level.capture ? make(Group{content, *level.capture}) : content;
    }

    Item makeSet(Charset set) { return set.size() == 0 ? Item() : make(std::move(set)); }

    Item makeRepeat(Item content, Counts counts) {
        if (!content || counts.max == 0) return std::nullopt;
        if (counts.min == 1 && counts.max == 1) return content;
        return make(Repeat{*content, counts.min, counts.max});
    }

    template <class Kind>
    NodeId make(Kind node) {
        nodes_.emplace_back(std::move(node));
        return nodes_.size() - 1;
    }

    const size_t size_;
    string_view rest_;
    const Brackets brackets_;
    std::vector<Level> levels_;
    std::vector<Node> nodes_;
    size_t groupCount_ = 0;
};

}  // namespace

Tree parse(std::string_view pattern) {
    return Parser(pattern).run();
}

}  // namespace pattern
