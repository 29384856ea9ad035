#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qz/core/api.h>

namespace QZ::CMVariantNS {

/// Signed and unsigned integers of one width share a kind, and their bits.
enum class ValueType : int32_t { Null, String, Int, Int64, Float, Double, List, Map, WeakPointer };

}  // namespace QZ::CMVariantNS

class CMVariantList;
class CMVariantMap;

/// A value whose type is decided at run time. Copies are deep, except of a weak pointer's target.
/// Copying, comparing and destroying take the same stack at any depth of nested lists and maps.
///
/// A getter never converts: on a variant of another kind it writes a `qzAssert` line and returns
/// zero, null or something empty.
class QZ_API CMVariant {
public:
    CMVariant();
    CMVariant(const std::string& value);
    CMVariant(const char* value);
    CMVariant(int value);
    CMVariant(unsigned int value);
    CMVariant(int64_t value);
    CMVariant(uint64_t value);
    /// `long long` and its unsigned form are 64-bit integers too, whichever type `int64_t` names.
    template <class T>
        requires(std::same_as<T, long long> || std::same_as<T, unsigned long long>) &&
                (!std::same_as<T, int64_t> && !std::same_as<T, uint64_t>)
    CMVariant(T value) : CMVariant(static_cast<int64_t>(value)) {}
    CMVariant(float value);
    CMVariant(double value);
    CMVariant(const std::vector<CMVariant>& value);
    CMVariant(const std::map<std::string, CMVariant>& value);

    /// A variant that holds `pointer` without owning it.
    static CMVariant fromWeakPointer(void* pointer);
    /// The same on the heap; the caller deletes it.
    static CMVariant* createForWeakPointer(void* pointer);

    CMVariant(const CMVariant& other);
    /// Leaves `other` null.
    CMVariant(CMVariant&& other) noexcept;
    virtual ~CMVariant();

    /// Returns a further copy, not a reference. Like the setters, it accepts a part of this variant.
    CMVariant operator=(const CMVariant& other);
    CMVariant& operator=(CMVariant&& other) noexcept;

    /// Same kind and same value: the `int` 1 differs from the `int64_t` 1, and NaN from itself.
    bool operator==(const CMVariant& other) const;

    QZ::CMVariantNS::ValueType getValueType() const;
    bool isNull() const;

    void setStringValue(const std::string& value);
    void setIntValue(int value);
    void setUIntValue(unsigned int value);
    void setInt64Value(int64_t value);
    void setUInt64Value(uint64_t value);
    void setFloatValue(float value);
    void setDoubleValue(double value);
    void setListValue(const std::vector<CMVariant>& value);
    void setMapValue(const std::map<std::string, CMVariant>& value);
    void setPointerValue(void* pointer);

    std::string stringValue() const;
    int intValue() const;
    unsigned int uintValue() const;
    int64_t int64Value() const;
    uint64_t uint64Value() const;
    float floatValue() const;
    double doubleValue() const;
    std::vector<CMVariant> listValue() const;
    std::map<std::string, CMVariant> mapValue() const;
    void* pointerValue() const;

    /// The container itself, valid until the variant is set, assigned or destroyed.
    CMVariantList& listRef();
    const CMVariantList& listRef() const;
    CMVariantMap& mapRef();
    const CMVariantMap& mapRef() const;

private:
    // In the order of ValueType.
    using Payload = std::variant<std::monostate, std::string, int, int64_t, float, double,
                                 std::unique_ptr<CMVariantList>, std::unique_ptr<CMVariantMap>, void*>;

    Payload payload_;
};

class QZ_API CMVariantList : public std::vector<CMVariant> {
public:
    using vector::vector;
    CMVariantList() = default;
    CMVariantList(const std::vector<CMVariant>& values) : vector(values) {}
    CMVariantList(std::vector<CMVariant>&& values) : vector(std::move(values)) {}
    CMVariantList(const CMVariantList&) = default;
    CMVariantList& operator=(const CMVariantList& other);
    virtual ~CMVariantList() = default;

    std::vector<CMVariant>& asStdVector() { return *this; }
    const std::vector<CMVariant>& asStdVector() const { return *this; }
};

class QZ_API CMVariantMap : public std::map<std::string, CMVariant> {
public:
    using map::map;
    CMVariantMap() = default;
    CMVariantMap(const std::map<std::string, CMVariant>& values) : map(values) {}
    CMVariantMap(std::map<std::string, CMVariant>&& values) : map(std::move(values)) {}
    CMVariantMap(const CMVariantMap&) = default;
    CMVariantMap& operator=(const CMVariantMap& other);
    virtual ~CMVariantMap() = default;

    std::map<std::string, CMVariant>& asStdMap() { return *this; }
    const std::map<std::string, CMVariant>& asStdMap() const { return *this; }
};
