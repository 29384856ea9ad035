#include "xml/document.h"

using namespace QZ::Xml;

COXmlAttribute::COXmlAttribute(COXml* root) {
    if (root) Access::adopt(this, *root, Access::poolOf(*root).allocate_attribute());
}

COXml* COXmlAttribute::getXmlRoot() {
    return root_;
}

std::string COXmlAttribute::obtainName() {
    return nameOf(Access::itemOf(this));
}

void COXmlAttribute::writeName(const std::string& name) {
    setName(root_, Access::itemOf(this), name);
}

std::string COXmlAttribute::obtainValue() {
    return valueOf(Access::itemOf(this));
}

void COXmlAttribute::writeValue(const std::string& value) {
    setValue(root_, Access::itemOf(this), value);
}

COXmlAttribute* COXmlAttribute::obtainPreviousAttribute() {
    return item_ ? Access::handleOn(root_, Access::itemOf(this)->previous_attribute()) : nullptr;
}

COXmlAttribute* COXmlAttribute::obtainNextAttribute() {
    return item_ ? Access::handleOn(root_, Access::itemOf(this)->next_attribute()) : nullptr;
}

COXmlNode* COXmlAttribute::obtainNode() {
    return item_ ? Access::handleOn(root_, Access::itemOf(this)->parent()) : nullptr;
}
