#include <qz/core/libqz_log.h>
#include <qz/persistence/cm_json_forward_compatible.h>
#include <qz/persistence/cm_property_handler_collection.h>

CMJsonForwardCompatible::CMJsonForwardCompatible(const CMJsonForwardCompatible& other)
    : ICMJsonForwardCompatible(other) {
    assignFrom(other);
}

CMJsonForwardCompatible& CMJsonForwardCompatible::operator=(const CMJsonForwardCompatible& other) {
    if (this != &other) assignFrom(other);
    return *this;
}

CMJsonForwardCompatible::~CMJsonForwardCompatible() {
    for (ICMJsonForwardCompatible* child : unknownChildren_) delete child;
}

void CMJsonForwardCompatible::updateCompatibleProperties(const CMJsonForwardCompatible* other) {
    qzAssert(other != nullptr);
    if (other) assignFrom(*other);
}

void CMJsonForwardCompatible::assignFrom(const CMJsonForwardCompatible& other) {
    // The old placeholders go last, with `spare`, because `other` may be one of them.
    CMJsonForwardCompatible spare;
    for (const ICMJsonForwardCompatible* child : other.unknownChildren_) {
        const auto* placeholder = dynamic_cast<const CMJsonForwardCompatibleUnknown*>(child);
        qzAssert(placeholder != nullptr);
        if (placeholder) spare.unknownChildren_.push_back(placeholder->copy());
    }
    uuid_ = other.uuid_;
    state_ = other.state_;
    unknownChildren_.swap(spare.unknownChildren_);
}

CMJsonForwardCompatibleUnknown::CMJsonForwardCompatibleUnknown() {
    CMJsonForwardCompatible::setCompatibleState(QZ::JsonForwardCompatible::State::Unknown);
}

CMJsonForwardCompatibleUnknown::CMJsonForwardCompatibleUnknown(const CMJsonForwardCompatibleUnknown& other) = default;

CMJsonForwardCompatibleUnknown& CMJsonForwardCompatibleUnknown::operator=(const CMJsonForwardCompatibleUnknown& other) {
    if (this != &other) assignFrom(other);
    return *this;
}

ICMJsonForwardCompatible* CMJsonForwardCompatibleUnknown::copy() const {
    return new CMJsonForwardCompatibleUnknown(*this);
}

void CMJsonForwardCompatibleUnknown::assignFrom(const CMJsonForwardCompatibleUnknown& other) {
    name_ = other.name_;
    typeId_ = other.typeId_;
    typeDisplayName_ = other.typeDisplayName_;
    CMJsonForwardCompatible::assignFrom(other);
}

CMPropertyHandlerCollection::SaveProperty CMPropertyHandlerCollection::findSavePropertyHandler(
    const std::string& name) const {
    const auto found = savers_.find(name);
    return found != savers_.end() ? found->second : nullptr;
}

CMPropertyHandlerCollection::LoadProperty CMPropertyHandlerCollection::findLoadPropertyHandler(
    const std::string& name) const {
    const auto found = loaders_.find(name);
    return found != loaders_.end() ? found->second : nullptr;
}
