#include <algorithm>
#include <cstdlib>

#include <qz/qz.h>

#include "xml/nesting.h"

namespace {

size_t depthBelow(COXmlNode& parent) {
    size_t depth = 0;
    for (COXmlNode* node = parent.obtainFirstNode(); node; node = node->obtainNextNode()) {
        node->obtainName();
        node->obtainValue();
        if (node->obtainType() == COXmlNodeType::Element) depth = std::max(depth, 1 + depthBelow(*node));
    }
    return depth;
}

}  // namespace

// The scan that guards the parser's stack finds exactly the depth that the parser does.
extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    const std::string text(data, size);
    COXml xml(text);
    // What the printer writes reads back.
    for (const std::string& printed : {xml.obtainXmlString(), xml.obtainXmlStringPretty()}) {
        if (xml.getIsValidXml() && !printed.empty() && !COXml(printed).getIsValidXml()) std::abort();
    }
    const size_t depth = depthBelow(xml);
    if (depth > 0 && !QZ::Xml::isNestedDeeperThan(text.c_str(), depth - 1)) std::abort();
    if (xml.getIsValidXml() && QZ::Xml::isNestedDeeperThan(text.c_str(), depth)) std::abort();
    return 0;
}
