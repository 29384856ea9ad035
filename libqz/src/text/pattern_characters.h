#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pattern {

/// Removes the first character of a text that is not empty. A byte that starts no UTF-8 sequence stands
/// for its own value; overlong forms and values beyond Unicode are let through.
char32_t takeCharacter(std::string_view& text);

/// Appends UTF-8, or the low byte of a value beyond Unicode.
void appendCharacter(std::string& text, char32_t character);

/// A set of code points in ascending order. It holds ranges, so a complement is as small as its set.
class Charset {
public:
    struct Range {
        char32_t first;
        char32_t last;
    };
    using Ranges = std::vector<Range>;

    /// The ranges may overlap, and come in any order.
    explicit Charset(Ranges ranges);

    /// Adds the code points from `first` to `last`, if there are any, leaving out the surrogates.
    static void addScalarValues(Ranges& ranges, char32_t first, char32_t last);

    /// The Unicode scalar values that are not in this set.
    Charset complement() const;

    const Ranges& ranges() const { return ranges_; }
    size_t size() const { return size_; }
    char32_t operator[](size_t index) const;

private:
    Ranges ranges_;
    std::vector<size_t> offsets_;  ///< How many code points come before each range.
    size_t size_ = 0;
};

}  // namespace pattern
