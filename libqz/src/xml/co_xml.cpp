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

/// Turns each CR LF and each lone CR into a line feed, as a reader of XML must before it parses.
void normaliseLineEnds(std::string& text) {
    size_t kept = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            text[kept++] = text[at];
        } else {
            text[kept++] = '\n';
            if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
        }
    }
    text.resize(kept);
}

/// Makes each run of adjacent CDATA sections one, as a section holding "]]>" is saved split in two.
void joinCDataSections(rapidxml::xml_document<>& document) {
    for (Node* node = document.first_node(); node;) {
        if (node->type() == rapidxml::node_cdata && node->next_sibling() &&
            node->next_sibling()->type() == rapidxml::node_cdata) {
            std::string joined(node->value(), node->value_size());
            while (Node* next = node->next_sibling()) {
                if (next->type() != rapidxml::node_cdata) break;
                joined.append(next->value(), next->value_size());
                node->parent()->remove_node(next);
            }
            node->value(document.allocate_string(joined.c_str(), joined.size() + 1), joined.size());
        }
        if (Node* child = node->first_node()) {
            node = child;
            continue;
        }
        // The document itself has no siblings to ask for.
        while (node != &document && !node->next_sibling()) node = node->parent();
        node = node == &document ? nullptr : node->next_sibling();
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
    storage_->text.assign(text);
    normaliseLineEnds(storage_->text);
    char* copy = storage_->text.data();
    std::vector<BlankContent> blanks;
    if (*copy == '\0' || isNestedDeeperThan(copy, kMaxDepth, &blanks)) return;
    try {
        storage_->document.parse<rapidxml::parse_full>(copy);
        restoreBlankContents(storage_->document, storage_->text, blanks);
        joinCDataSections(storage_->document);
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
