#include <cstring>
#include <vector>

#include "core/ascii.h"
#include "xml/document.h"
#include "xml/nesting.h"
#include "xml/printer.h"

using namespace QZ::Xml;

namespace {

/// Gives each element that held only white space a text of it, as it has for any other text.
void restoreBlankContents(rapidxml::xml_document<>& document, const std::string& text,
                          const std::vector<BlankContent>& blanks) {
    auto next = blanks.begin();
    size_t element = 0;
    // The elements in the order in which they start, without recursion.
    for (Node* node = document.first_node(); node && next != blanks.end();) {
        if (node->type() == rapidxml::node_element && element++ == next->element) {
            char* value = document.allocate_string(nullptr, next->length + 1);
            std::memcpy(value, text.data() + next->offset, next->length);
            value[next->length] = '\0';
            node->append_node(document.allocate_node(rapidxml::node_data, nullptr, value, 0, next->length));
            node->value(value, next->length);
            ++next;
        }
        if (Node* child = node->first_node()) {
            node = child;
            continue;
        }
        while (node && !node->next_sibling()) node = node->parent();
        if (node) node = node->next_sibling();
    }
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
    return printTree(storage_->document, false).value_or("");
}

std::string COXml::obtainXmlStringPretty() {
    return printTree(storage_->document, true).value_or("");
}

void COXml::parse(std::string_view text) {
    char* copy = storage_->text.assign(text).data();
    std::vector<BlankContent> blanks;
    if (*copy == '\0' || isNestedDeeperThan(copy, kMaxDepth, &blanks)) return;
    try {
        storage_->document.parse<rapidxml::parse_full>(copy);
        restoreBlankContents(storage_->document, storage_->text, blanks);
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
