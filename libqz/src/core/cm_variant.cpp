#include <source_location>
#include <type_traits>

#include <qz/core/cm_variant.h>
#include <qz/core/libqz_log.h>

#include "core/ascii.h"

namespace {

template <class T>
constexpr bool kIsContainer =
    std::is_same_v<T, std::unique_ptr<CMVariantList>> || std::is_same_v<T, std::unique_ptr<CMVariantMap>>;

/// The payload as a `T`, or an empty `T` after an assertion that names the getter.
template <class T>
T scalarOf(const auto& payload, const std::source_location& getter = std::source_location::current()) {
    const T* value = std::get_if<T>(&payload);
    qzAssert(value, getter);
    return value ? *value : T();
}

template <class Container>
Container& containerOf(const auto& payload, const std::source_location& getter = std::source_location::current()) {
    const auto* container = std::get_if<std::unique_ptr<Container>>(&payload);
    qzAssert(container, getter);
    if (container) return **container;

    // A reference must refer to something. What a caller put there is dropped at its next mistake.
    thread_local Container standIn;
    standIn.clear();
    return standIn;
}

}  // namespace

CMVariant::CMVariant() = default;
CMVariant::CMVariant(const std::string& value) : payload_(value) {}
CMVariant::CMVariant(const char* value) : payload_(std::string(viewOf(value))) {}
CMVariant::CMVariant(int value) : payload_(value) {}
CMVariant::CMVariant(unsigned int value) : payload_(static_cast<int>(value)) {}
CMVariant::CMVariant(int64_t value) : payload_(value) {}
CMVariant::CMVariant(uint64_t value) : payload_(static_cast<int64_t>(value)) {}
CMVariant::CMVariant(float value) : payload_(value) {}
CMVariant::CMVariant(double value) : payload_(value) {}
CMVariant::CMVariant(const std::vector<CMVariant>& value) : payload_(std::make_unique<CMVariantList>(value)) {}
CMVariant::CMVariant(const std::map<std::string, CMVariant>& value) : payload_(std::make_unique<CMVariantMap>(value)) {}

CMVariant CMVariant::fromWeakPointer(void* pointer) {
    CMVariant variant;
    variant.setPointerValue(pointer);
    return variant;
}

CMVariant* CMVariant::createForWeakPointer(void* pointer) {
    return new CMVariant(fromWeakPointer(pointer));
}

// Copying, comparing and destroying walk a tree with a stack of their own: a host may build one as
// deep as its memory allows, and a thread's stack is far smaller.

CMVariant::CMVariant(const CMVariant& other) {
    struct Pending {
        const CMVariant* source;
        CMVariant* target;
    };
    std::vector<Pending> pending{{&other, this}};
    while (!pending.empty()) {
        const auto [source, target] = pending.back();
        pending.pop_back();
        std::visit(
            [&]<class T>(const T& value) {
                if constexpr (std::is_same_v<T, std::unique_ptr<CMVariantList>>) {
                    // Sized first, so that the elements stay where the pending copies point.
                    auto& list = *target->payload_.emplace<T>(std::make_unique<CMVariantList>(value->size()));
                    for (size_t i = 0; i < list.size(); ++i) pending.push_back({&(*value)[i], &list[i]});
                } else if constexpr (std::is_same_v<T, std::unique_ptr<CMVariantMap>>) {
                    auto& map = *target->payload_.emplace<T>(std::make_unique<CMVariantMap>());
                    for (const auto& [key, element] : *value) {
                        pending.push_back({&element, &map.emplace_hint(map.end(), key, CMVariant())->second});
                    }
                } else {
                    target->payload_.emplace<T>(value);
                }
            },
            source->payload_);
    }
}

CMVariant::CMVariant(CMVariant&& other) noexcept : payload_(std::move(other.payload_)) {
    other.payload_.emplace<std::monostate>();
}

CMVariant::~CMVariant() {
    // Each container is freed once its elements hold no containers, so freeing it recurses no further.
    std::vector<Payload> detached;
    const auto detach = [&](CMVariant& variant) {
        std::visit(
            [&]<class T>(T& value) {
                if constexpr (kIsContainer<T>) {
                    if (value) detached.push_back(std::move(variant.payload_));
                }
            },
            variant.payload_);
    };
    detach(*this);
    while (!detached.empty()) {
        const Payload payload = std::move(detached.back());
        detached.pop_back();
        if (const auto* list = std::get_if<std::unique_ptr<CMVariantList>>(&payload)) {
            for (CMVariant& element : **list) detach(element);
        } else if (const auto* map = std::get_if<std::unique_ptr<CMVariantMap>>(&payload)) {
            for (auto& [key, element] : **map) detach(element);
        }
    }
}

CMVariant CMVariant::operator=(const CMVariant& other) {
    // Assigning a variant to itself must not move its container, to which references may be held.
    if (this != &other) *this = CMVariant(other);
    return *this;
}

// Every change of value ends here, where the new value is safe before the old one is freed: it may
// have been one of the old one's elements.
CMVariant& CMVariant::operator=(CMVariant&& other) noexcept {
    CMVariant taken(std::move(other));
    payload_ = std::move(taken.payload_);
    return *this;
}

bool CMVariant::operator==(const CMVariant& other) const {
    std::vector<std::pair<const CMVariant*, const CMVariant*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [left, right] = pending.back();
        pending.pop_back();
        if (left->payload_.index() != right->payload_.index()) return false;

        const bool isEqual = std::visit(
            [&]<class T>(const T& value) {
                const T& otherValue = std::get<T>(right->payload_);
                if constexpr (std::is_same_v<T, std::unique_ptr<CMVariantList>>) {
                    if (value->size() != otherValue->size()) return false;
                    for (size_t i = 0; i < value->size(); ++i) pending.emplace_back(&(*value)[i], &(*otherValue)[i]);
                    return true;
                } else if constexpr (std::is_same_v<T, std::unique_ptr<CMVariantMap>>) {
                    if (value->size() != otherValue->size()) return false;
                    for (auto mine = value->begin(), theirs = otherValue->begin(); mine != value->end();
                         ++mine, ++theirs) {
                        if (mine->first != theirs->first) return false;
                        pending.emplace_back(&mine->second, &theirs->second);
                    }
                    return true;
                } else {
                    return value == otherValue;
                }
            },
            left->payload_);
        if (!isEqual) return false;
    }
    return true;
}

QZ::CMVariantNS::ValueType CMVariant::getValueType() const {
    return static_cast<QZ::CMVariantNS::ValueType>(payload_.index());
}

bool CMVariant::isNull() const {
    return std::holds_alternative<std::monostate>(payload_);
}

void CMVariant::setStringValue(const std::string& value) {
    *this = CMVariant(value);
}

void CMVariant::setIntValue(int value) {
    *this = CMVariant(value);
}

void CMVariant::setUIntValue(unsigned int value) {
    *this = CMVariant(value);
}

void CMVariant::setInt64Value(int64_t value) {
    *this = CMVariant(value);
}

void CMVariant::setUInt64Value(uint64_t value) {
    *this = CMVariant(value);
}

void CMVariant::setFloatValue(float value) {
    *this = CMVariant(value);
}

void CMVariant::setDoubleValue(double value) {
    *this = CMVariant(value);
}

void CMVariant::setListValue(const std::vector<CMVariant>& value) {
    *this = CMVariant(value);
}

void CMVariant::setMapValue(const std::map<std::string, CMVariant>& value) {
    *this = CMVariant(value);
}

void CMVariant::setPointerValue(void* pointer) {
    payload_.emplace<void*>(pointer);
}

std::string CMVariant::stringValue() const {
    return scalarOf<std::string>(payload_);
}

int CMVariant::intValue() const {
    return scalarOf<int>(payload_);
}

unsigned int CMVariant::uintValue() const {
    return static_cast<unsigned int>(scalarOf<int>(payload_));
}

int64_t CMVariant::int64Value() const {
    return scalarOf<int64_t>(payload_);
}

uint64_t CMVariant::uint64Value() const {
    return static_cast<uint64_t>(scalarOf<int64_t>(payload_));
}

float CMVariant::floatValue() const {
    return scalarOf<float>(payload_);
}

double CMVariant::doubleValue() const {
    return scalarOf<double>(payload_);
}

std::vector<CMVariant> CMVariant::listValue() const {
    return containerOf<CMVariantList>(payload_).asStdVector();
}

std::map<std::string, CMVariant> CMVariant::mapValue() const {
    return containerOf<CMVariantMap>(payload_).asStdMap();
}

void* CMVariant::pointerValue() const {
    return scalarOf<void*>(payload_);
}

CMVariantList& CMVariant::listRef() {
    return containerOf<CMVariantList>(payload_);
}

const CMVariantList& CMVariant::listRef() const {
    return containerOf<CMVariantList>(payload_);
}

CMVariantMap& CMVariant::mapRef() {
    return containerOf<CMVariantMap>(payload_);
}

const CMVariantMap& CMVariant::mapRef() const {
    return containerOf<CMVariantMap>(payload_);
}

// Both containers copy first, since `other` may lie inside one of their elements.
CMVariantList& CMVariantList::operator=(const CMVariantList& other) {
    if (this != &other) CMVariantList(other).swap(*this);
    return *this;
}

CMVariantMap& CMVariantMap::operator=(const CMVariantMap& other) {
    if (this != &other) CMVariantMap(other).swap(*this);
    return *this;
}
