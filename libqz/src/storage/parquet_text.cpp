#include "storage/parquet_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <arrow/extension_type.h>
#include <arrow/scalar.h>

#include "storage/arrow_status.h"
#include "storage/arrow_types.h"

namespace {

bool isNested(const arrow::DataType& type) {
    using enum arrow::Type::type;
    switch (type.id()) {
        case STRUCT:
        case LIST:
        case LARGE_LIST:
        case LIST_VIEW:
        case LARGE_LIST_VIEW:
        case FIXED_SIZE_LIST:
        case MAP:
        case SPARSE_UNION:
        case DENSE_UNION: return true;
        default: return false;
    }
}

/// Stands in for a nested type below another, so that Arrow writes it by its kind alone.
class KindOnly final : public arrow::ExtensionType {
public:
    explicit KindOnly(const arrow::DataType& type) : ExtensionType(arrow::null()), kind_(type.name()) {}

    std::string ToString(bool /*show_metadata*/) const override { return kind_; }
    std::string extension_name() const override { return "kind_only"; }
    bool ExtensionEquals(const ExtensionType& other) const override { return other.Serialize() == kind_; }
    std::shared_ptr<arrow::Array> MakeArray(std::shared_ptr<arrow::ArrayData> data) const override {
        return std::make_shared<arrow::ExtensionArray>(std::move(data));
    }
    arrow::Result<std::shared_ptr<arrow::DataType>> Deserialize(std::shared_ptr<arrow::DataType> /*storage*/,
                                                                const std::string& /*serialized*/) const override {
        return arrow::Status::NotImplemented("A stand-in type is never stored.");
    }
    std::string Serialize() const override { return kind_; }

private:
    std::string kind_;
};

/// The fields with every nested type among them standing in by its kind. Empty when there is none.
arrow::FieldVector withKindsOnly(const arrow::FieldVector& fields) {
    bool holdsNested = false;
    arrow::FieldVector result;
    for (const auto& field : fields) {
        const bool nested = isNested(*field->type());
        holdsNested = holdsNested || nested;
        result.push_back(nested ? field->WithType(std::make_shared<KindOnly>(*field->type())) : field);
    }
    return holdsNested ? result : arrow::FieldVector();
}

/// Of a nested type, the same type one level deep; null when it is that already.
std::shared_ptr<arrow::DataType> oneLevelDeep(const arrow::DataType& type) {
    if (type.id() == arrow::Type::MAP) {
        // Its one field holds the keys and the items.
        const auto& entries = static_cast<const arrow::MapType&>(type).value_field();
        const auto shallow = withKindsOnly(entries->type()->fields());
        return shallow.empty() ? nullptr : withFields(type, {entries->WithType(arrow::struct_(shallow))});
    }
    const auto fields = withKindsOnly(type.fields());
    return fields.empty() ? nullptr : withFields(type, fields);
}

/// Whether the type nests no more than `levels` deep. Looks no deeper than that.
bool nestsAtMost(const arrow::DataType& type, int levels) {
    if (!isNested(type)) return true;
    if (levels == 0) return false;
    return std::ranges::all_of(type.fields(),
                               [&](const auto& field) { return nestsAtMost(*field->type(), levels - 1); });
}

/// Each type's text is made once, however many values show it.
class TypeTexts {
public:
    /// Deeper types are written one level deep, so that the text of every value inside another
    /// costs no more than a few levels of its type.
    static constexpr int kWrittenInFull = 4;

    std::string_view of(const arrow::DataType& type) {
        auto [place, isNew] = texts_.try_emplace(&type);
        if (isNew) {
            const auto shallow = nestsAtMost(type, kWrittenInFull) ? nullptr : oneLevelDeep(type);
            place->second = shallow ? shallow->ToString() : type.ToString();
        }
        return place->second;
    }

private:
    std::unordered_map<const arrow::DataType*, std::string> texts_;
};

struct Value {
    const arrow::Array* array;
    int64_t index;
};

/// What is still to be written, the next piece last. The texts point into the value's types and arrays.
using Pieces = std::vector<std::variant<std::string_view, Value>>;

/// Puts the pieces of a value one level deep behind those still to come. A leaf is written at once.
class Writer {
public:
    void write(Value value) {
        pending_.emplace_back(value);
        while (!pending_.empty()) {
            const auto piece = pending_.back();
            pending_.pop_back();
            if (const auto* text = std::get_if<std::string_view>(&piece)) {
                text_ += *text;
            } else {
                expand(std::get<Value>(piece));
            }
        }
    }

    std::string take() { return std::move(text_); }

private:
    void expand(Value value) {
        const arrow::Array& array = *value.array;
        const int64_t index = value.index;
        if (array.IsNull(index)) {
            text_ += "null";
            return;
        }
        using enum arrow::Type::type;
        switch (array.type_id()) {
            case STRUCT: return expandStruct(static_cast<const arrow::StructArray&>(array), index);
            case LIST:
            case MAP: return expandList(static_cast<const arrow::ListArray&>(array), index);
            case LARGE_LIST: return expandList(static_cast<const arrow::LargeListArray&>(array), index);
            case LIST_VIEW: return expandList(static_cast<const arrow::ListViewArray&>(array), index);
            case LARGE_LIST_VIEW: return expandList(static_cast<const arrow::LargeListViewArray&>(array), index);
            case FIXED_SIZE_LIST: return expandList(static_cast<const arrow::FixedSizeListArray&>(array), index);
            case SPARSE_UNION: {
                const auto& unionArray = static_cast<const arrow::SparseUnionArray&>(array);
                return expandUnion(unionArray, unionArray.child_id(index), index);
            }
            case DENSE_UNION: {
                const auto& unionArray = static_cast<const arrow::DenseUnionArray&>(array);
                return expandUnion(unionArray, unionArray.child_id(index), unionArray.value_offset(index));
            }
            default: text_ += valueOf(array.GetScalar(index))->ToString();
        }
    }

    void expandStruct(const arrow::StructArray& array, int64_t index) {
        Pieces pieces = {"{"};
        const auto& type = *array.struct_type();
        for (int field = 0; field < array.num_fields(); ++field) {
            const arrow::Array& child = *array.field(field);
            if (field > 0) pieces.emplace_back(", ");
            pieces.insert(pieces.end(), {type.field(field)->name(), ":", types_.of(*child.type()), " = "});
            pieces.emplace_back(Value{&child, index});
        }
        pieces.emplace_back("}");
        schedule(pieces);
    }

    template <class List>
    void expandList(const List& array, int64_t index) {
        Pieces pieces = {types_.of(*array.type()), "["};
        const int64_t first = array.value_offset(index);
        for (int64_t item = 0; item < array.value_length(index); ++item) {
            if (item > 0) pieces.emplace_back(", ");
            pieces.emplace_back(Value{array.values().get(), first + item});
        }
        pieces.emplace_back("]");
        schedule(pieces);
    }

    void expandUnion(const arrow::UnionArray& array, int child, int64_t childIndex) {
        const arrow::Array& values = *array.field(child);
        if (values.IsNull(childIndex)) {
            text_ += "null";
            return;
        }
        schedule({"union{", array.union_type()->field(child)->name(), ": ", types_.of(*values.type()), " = ",
                  Value{&values, childIndex}, "}"});
    }

    void schedule(const Pieces& pieces) { pending_.insert(pending_.end(), pieces.rbegin(), pieces.rend()); }

    TypeTexts types_;
    Pieces pending_;
    std::string text_;
};

}  // namespace

std::string textOf(const arrow::Array& column, int64_t row) {
    if (!isNested(*column.type())) return column.IsNull(row) ? "null" : valueOf(column.GetScalar(row))->ToString();
    Writer writer;
    writer.write({&column, row});
    return writer.take();
}
