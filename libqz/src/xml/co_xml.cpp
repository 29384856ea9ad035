#include <iterator>

#include <rapidxml/rapidxml_print.hpp>

#include "core/ascii.h"
#include "xml/document.h"
#include "xml/nesting.h"

using namespace QZ::Xml;

namespace {

/// Whether an element lies more than `limit` levels below `root`. Walks without recursion, since a
/// host may build a tree of any depth.
bool isTreeDeeperThan(const Node& root, size_t limit) {
    size_t depth = 0;
    for (const Node* node = &root;;) {
        if (const Node* child = node->first_node()) {
            if (++depth > limit && child->type() == rapidxml::node_element) return true;
            node = child;
            continue;
        }
        while (node != &root && !node->next_sibling()) {
            node = node->parent();
            --depth;
        }
        if (node == &root) return false;
        node = node->next_sibling();
    }
}

/// Empty for a tree deeper than a document may be, which the printer would recurse through and the
/// parser refuse.
std::string print(const Node& document, int flags) {
    if (isTreeDeeperThan(document, kMaxDepth)) return {};
    std::string text;
    rapidxml::print(std::back_inserter(text), document, flags);
    return text;
}

}  // namespace

COXml::COXml() : storage_(std::make_unique_for_overwrite<Storage>()) {
    Access::bind<COXmlNode>(*this, this, static_cast<Node*>(&storage_->document));
}

COXml::COXml(const std::string& text) : COXml() {
    parse(text);
}

COXml::COXml(const char* text) : COXml() {
    parse(viewOf(text));
}

COXml::COXml(const COBuffer* buffer) : COXml() {
    if (buffer) parse(buffer->view());
}

COXml::~COXml() = default;

bool COXml::getIsValidXml() const {
    return storage_->isValid;
}

std::string COXml::obtainXmlString() {
    return print(storage_->document, rapidxml::print_no_indenting);
}

std::string COXml::obtainXmlStringPretty() {
    return print(storage_->document, 0);
}

void COXml::parse(std::string_view text) {
    char* copy = storage_->text.assign(text).data();
    if (*copy == '\0' || isNestedDeeperThan(copy, kMaxDepth)) return;
    try {
        storage_->document.parse<rapidxml::parse_full>(copy);
        storage_->isValid = true;
    } catch (const rapidxml::parse_error&) {
        storage_->isValid = false;
    }
}

void COXml::addToAutoFree(ICOXmlNode* node) {
    storage_->handles.emplace_back(node);
}

void COXml::addToAutoFree(ICOXmlAttribute* attribute) {
    storage_->handles.emplace_back(attribute);
}
