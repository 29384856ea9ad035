#pragma once

#include <cstddef>
#include <vector>

namespace QZ::Xml {

/// The content of an element that holds only white space, which rapidxml drops.
struct BlankContent {
    size_t element;  ///< Which element, counting from 0 in the order in which they start.
    size_t offset;   ///< Where the white space starts in the text.
    size_t length;
};

/// Whether parsing `text` would lead rapidxml, which recurses without a bound, more than `limit`
/// elements deep. Markup is delimited exactly as that parser does it, up to the first syntax error.
/// `blanks`, when given, receives the contents made only of white space.
bool isNestedDeeperThan(const char* text, size_t limit, std::vector<BlankContent>* blanks = nullptr);

}  // namespace QZ::Xml
