#pragma once

#include <optional>
#include <string>

#include "xml/document.h"

namespace QZ::Xml {

/// The text of the tree below `root`, in the layout of rapidxml's printer: one node a line indented
/// by tabs, or with `indents` false all on one line. Nothing when the text would not read back as
/// the tree: elements nested deeper than `kMaxDepth`, a comment holding "--" or ending in "-", a
/// processing instruction holding "?>". A CDATA section holding "]]>" is split there. Line feeds,
/// tabs and carriage returns in attribute values are written as character references.
std::optional<std::string> printTree(const Node& root, bool indents);

}  // namespace QZ::Xml
