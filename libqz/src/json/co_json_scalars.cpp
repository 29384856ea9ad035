/*
 * Generates the typed access to scalars from one macro, so that the kinds differ in little more
 * than a type test and a read function. Getters with a key find the member through the cell and
 * convert it if the test passes; otherwise the caller's variable or default stands. Getters
 * without a key skip the test and rely on the read function to cope with a value of another kind.
 * Writers build a new value with the cell's pool and put it over the old one, adding the member
 * first if the key is absent.
 */
#include <functional>

#include "json/document.h"

// The is-tests, getters and writers of COJsonValue: one family for each kind of scalar.

using namespace QZ::Json;

namespace {

// The getter without a key calls this untested, so a value of another kind has to give an empty
// text here.
std::string textOf(const Value& value) {
    return value.IsString() ? std::string(viewOf(value)) : std::string();
}

// Wider than the test of obtainDouble(key): the integer 3 reads as 3.0 without a key, while the
// lookup by key tests IsDouble and keeps the default. Integers beyond 2^53 may be rounded on the
// way.
template <class Real>
Real realOf(const Value& value) {
    return value.IsNumber() ? static_cast<Real>(value.GetDouble()) : 0;
}

/// Reads `member` with `read` if there is one and it passes `isKind`.
template <class Test, class Read, class T>
bool readMember(const Value* member, Test isKind, Read read, T& out) {
    // On failure `out` stays untouched, which the getter with a default value depends on.
    // std::invoke takes RapidJSON's member functions and free functions such as holdsFloat alike.
    if (!member || !std::invoke(isKind, *member)) return false;
    out = std::invoke(read, *member);
    return true;
}

}  // namespace

// The interface spells out six operations for each kind, which differ only in these arguments.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QZ_DEFINE_SCALAR(Kind, T, isKind, read)                                        \
    bool COJsonValue::is##Kind() const {                                               \
        return std::invoke(isKind, *cell_->value);                                     \
    }                                                                                  \
    bool COJsonValue::obtain##Kind(const std::string& key, T& out) const {             \
        return readMember(cell_->findMember(key), isKind, read, out);                  \
    }                                                                                  \
    T COJsonValue::obtain##Kind(const std::string& key, const T& defaultValue) const { \
        T result = defaultValue;                                                       \
        obtain##Kind(key, result);                                                     \
        return result;                                                                 \
    }                                                                                  \
    T COJsonValue::obtain##Kind() const {                                              \
        return std::invoke(read, *cell_->value);                                       \
    }                                                                                  \
    void COJsonValue::write##Kind(const std::string& key, const T& value) {            \
        cell_->obtainMember(key) = makeValue(value, cell_->pool());                    \
    }                                                                                  \
    void COJsonValue::write##Kind(T value) {                                           \
        *cell_->value = makeValue(value, cell_->pool());                               \
    }
// NOLINTEND(bugprone-macro-parentheses)

QZ_DEFINE_SCALAR(String, std::string, &Value::IsString, textOf)
QZ_DEFINE_SCALAR(Int, int, &Value::IsInt, integerOf<int>)
QZ_DEFINE_SCALAR(Int64, int64_t, &Value::IsInt64, integerOf<int64_t>)
QZ_DEFINE_SCALAR(UInt, unsigned int, &Value::IsUint, integerOf<unsigned int>)
QZ_DEFINE_SCALAR(UInt64, uint64_t, &Value::IsUint64, integerOf<uint64_t>)
QZ_DEFINE_SCALAR(Double, double, &Value::IsDouble, realOf<double>)
QZ_DEFINE_SCALAR(Float, float, holdsFloat, realOf<float>)
QZ_DEFINE_SCALAR(Bool, bool, &Value::IsBool, &Value::IsTrue)

bool COJsonValue::isNull() const {
    return cell_->value->IsNull();
}

// An absent key is added, so hasJsonValue(key) is true afterwards.
void COJsonValue::writeNull(const std::string& key) {
    cell_->obtainMember(key).SetNull();
}

void COJsonValue::writeNull() {
    cell_->value->SetNull();
}
