#pragma once

#include <cstddef>

namespace QZ::Xml {

/// Whether parsing `text` would lead rapidxml, which recurses without a bound, more than `limit`
/// elements deep. Markup is delimited exactly as that parser does it, up to the first syntax error.
bool isNestedDeeperThan(const char* text, size_t limit);

}  // namespace QZ::Xml
