#include <iterator>

#include <rapidxml/rapidxml_print.hpp>

#include "core/ascii.h"
#include "xml/document.h"
#include "xml/nesting.h"

using namespace QZ::Xml;

namespace {

std::string print(const Node& document, int flags) {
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
