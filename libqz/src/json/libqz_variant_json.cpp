#include <qz/core/libqz_log.h>
#include <qz/json/libqz_variant_json.h>

#include "json/document.h"

namespace {

using namespace QZ::Json;
using Kind = QZ::CMVariantNS::ValueType;

/// Builds the tree of a variant, which the host may have nested deeper than text can hold.
class ValueBuilder {
public:
    explicit ValueBuilder(Pool& pool) : pool_(pool) {}

    /// Null once the variant has proved too deep.
    std::optional<Value> build(const CMVariant& variant) {
        Value value = toValue(variant, kMaxDepth);
        return isTooDeep_ ? std::nullopt : std::optional<Value>(std::move(value));
    }

private:
    Value toValue(const CMVariant& variant, size_t levelsLeft) {
        switch (variant.getValueType()) {
            case Kind::String: return makeValue(variant.stringValue(), pool_);
            case Kind::Int: return Value(variant.intValue());
            case Kind::Int64: return Value(variant.int64Value());
            case Kind::Float: return Value(variant.floatValue());
            case Kind::Double: return Value(variant.doubleValue());
            case Kind::List: return enter(levelsLeft) ? toArray(variant.listRef(), levelsLeft - 1) : Value();
            case Kind::Map: return enter(levelsLeft) ? toObject(variant.mapRef(), levelsLeft - 1) : Value();
            case Kind::WeakPointer:
                qzLogDetail("CMVariant::ValueType::WeakPointer is not suitable for JSON conversion.");
                break;
            case Kind::Null: break;
        }
        return Value();
    }

    bool enter(size_t levelsLeft) {
        isTooDeep_ = isTooDeep_ || levelsLeft == 0;
        return !isTooDeep_;
    }

    Value toArray(const CMVariantList& list, size_t levelsLeft) {
        Value array(rapidjson::kArrayType);
        for (const CMVariant& element : list) appendElement(array, toValue(element, levelsLeft), pool_);
        return array;
    }

    Value toObject(const CMVariantMap& map, size_t levelsLeft) {
        Value object(rapidjson::kObjectType);
        for (const auto& [key, member] : map) appendMember(object, key, toValue(member, levelsLeft), pool_);
        return object;
    }

    Pool& pool_;
    bool isTooDeep_ = false;
};

/// Walks a tree, keeping the path to the current value for the hint.
class VariantReader {
public:
    explicit VariantReader(TypeHint hint) : hint_(std::move(hint)) {}

    CMVariant read(const Value& value) {
        const std::optional<Kind> wanted = hint_ ? hint_(path_) : std::nullopt;
        CMVariant variant = value.IsNumber() ? readNumber(value, wanted) : readOther(value);
        qzAssert(!wanted || *wanted == variant.getValueType());
        return variant;
    }

private:
    static Kind kindOfNumber(const Value& number, std::optional<Kind> wanted) {
        if (number.IsInt() || number.IsUint()) {
            qzAssert(!wanted || wanted == Kind::Int || wanted == Kind::Int64);
            return wanted.value_or(Kind::Int);
        }
        if (holdsFloat(number)) {
            qzAssert(!wanted || wanted == Kind::Float || wanted == Kind::Double);
            return wanted.value_or(Kind::Float);
        }
        return number.IsDouble() ? Kind::Double : Kind::Int64;
    }

    static CMVariant readNumber(const Value& number, std::optional<Kind> wanted) {
        const Kind kind = kindOfNumber(number, wanted);
        if (kind == Kind::Int && !number.IsDouble()) return integerOf<int>(number);
        if (kind == Kind::Int64 && !number.IsDouble()) return integerOf<int64_t>(number);
        if (kind == Kind::Float) return number.GetFloat();
        // A kind that the number cannot take, asserted on its own besides the hint.
        qzAssert(kind == Kind::Double);
        return number.GetDouble();
    }

    CMVariant readOther(const Value& value) {
        if (value.IsBool()) return value.GetBool() ? 1 : 0;
        if (value.IsString()) return std::string(viewOf(value));
        if (value.IsObject()) return readObject(value);
        return value.IsArray() ? readArray(value) : CMVariant();
    }

    CMVariant readObject(const Value& object) {
        CMVariant variant = std::map<std::string, CMVariant>();
        for (const auto& member : membersOf(object)) {
            const auto [entry, isFirst] = variant.mapRef().try_emplace(std::string(viewOf(member.name)));
            if (isFirst) entry->second = readChild(entry->first, member.value);
        }
        return variant;
    }

    CMVariant readArray(const Value& array) {
        CMVariant variant = std::vector<CMVariant>();
        CMVariantList& list = variant.listRef();
        for (const Value& element : array.GetArray()) list.push_back(readChild(std::to_string(list.size()), element));
        return variant;
    }

    CMVariant readChild(std::string step, const Value& child) {
        path_.push_back(std::move(step));
        CMVariant variant = read(child);
        path_.pop_back();
        return variant;
    }

    const TypeHint hint_;
    std::vector<std::string> path_;
};

}  // namespace

COJson* qzCreateCOJsonFromCMVariant(const CMVariant& variant) {
    auto json = std::make_unique<COJson>();
    std::optional<Value> value = ValueBuilder(Access::poolOf(*json)).build(variant);
    if (!value) return nullptr;
    Access::valueOf(*json) = std::move(*value);
    return json.release();
}

CMVariant qzCOJsonValueToCMVariant(const COJsonValue& value, TypeHint hint) {
    const Value& tree = Access::valueOf(value);
    return isNestedWithin(tree, kMaxDepth) ? VariantReader(std::move(hint)).read(tree) : CMVariant();
}
