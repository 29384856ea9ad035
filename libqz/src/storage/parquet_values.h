#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <arrow/array.h>

#include <qz/storage/ics_parquet_service.h>

QZ::ParquetService::FieldType fieldTypeOf(arrow::Type::type type);

/// One value of a column, or none. Asked for a type that it does not have, it gives zero or nothing.
class ParquetCell {
public:
    ParquetCell() = default;
    ParquetCell(const arrow::Array& column, arrow::Type::type type, int64_t row)
        : column_(&column), type_(type), row_(row) {}

    bool exists() const { return column_ != nullptr; }
    bool isNull() const { return !exists() || column_->IsNull(row_); }
    bool isNullOrEmpty() const;

    bool toBool() const { return firstOf<bool, arrow::BooleanArray>(); }
    int32_t toInt32() const { return firstOf<int32_t, arrow::Int32Array, arrow::Int16Array, arrow::Int8Array>(); }
    uint32_t toUInt32() const { return firstOf<uint32_t, arrow::UInt32Array, arrow::UInt16Array, arrow::UInt8Array>(); }
    int64_t toInt64() const { return firstOf<int64_t, arrow::Int64Array, arrow::UInt64Array>(); }
    double toDouble() const { return is<arrow::DoubleArray>() ? as<arrow::DoubleArray>() : decimalToDouble(); }
    float toFloat() const;
    CODateTime toDate() const;
    CODateTime toDateTime() const;
    std::optional<std::string_view> toBinary() const;
    /// Of any type; empty for null.
    std::string toText() const;

private:
    template <class Array>
    bool is() const {
        return type_ == Array::TypeClass::type_id;
    }

    template <class Array>
    auto as() const -> decltype(std::declval<Array>().GetView(0)) {
        return static_cast<const Array*>(column_)->GetView(row_);
    }

    /// The value, when the column is one of these arrays.
    template <class Result, class Array, class... Others>
    Result firstOf() const {
        if (is<Array>()) return static_cast<Result>(as<Array>());
        if constexpr (sizeof...(Others) > 0) return firstOf<Result, Others...>();
        return {};
    }

    double decimalToDouble() const;
    /// The bytes of a string or of a binary value.
    std::optional<std::string_view> bytes() const;

    const arrow::Array* column_ = nullptr;
    arrow::Type::type type_ = arrow::Type::NA;
    int64_t row_ = 0;
};
