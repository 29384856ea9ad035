#pragma once

#include <optional>
#include <string>

#include "xml/document.h"

namespace QZ::Xml {

/// The text of the tree below `root`, in the layout of rapidxml's printer: one node a line indented
/// by tabs, or with `indents` false all on one line. Nothing when the text would not read back as
/// the tree: elements nested deeper than `kMaxDepth`, a comment holding "--" or ending in "-", a
/// processing instruction holding "?>", an element naming an attribute twice, a doctype that would end early or not at
/// all for some reader, text other than white space or a CDATA section outside the root element, a declaration that is
/// not the first node, a doctype after the root element, inside it or twice, and a control character that XML cannot
/// hold. A CDATA section holding "]]>" is split there. Line feeds and tabs in attribute values, and carriage returns in
/// any text within the root element, are written as character references.
std::optional<std::string> printTree(const Node& root, bool indents);

}  // namespace QZ::Xml
