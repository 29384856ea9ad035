#include "storage/parquet_values.h"

#include <charconv>
#include <chrono>

#include <arrow/scalar.h>
#include <arrow/util/float16.h>

#include "storage/arrow_status.h"
#include "storage/parquet_text.h"
#include "storage/parquet_times.h"

using QZ::ParquetService::FieldType;

namespace {

int64_t unitsPerSecond(arrow::TimeUnit::type unit) {
    switch (unit) {
        case arrow::TimeUnit::MILLI: return std::milli::den;
        case arrow::TimeUnit::MICRO: return std::micro::den;
        case arrow::TimeUnit::NANO: return std::nano::den;
        default: return 1;
    }
}

}  // namespace

FieldType fieldTypeOf(arrow::Type::type type) {
    using enum arrow::Type::type;
    switch (type) {
        case BOOL: return FieldType::Bool;
        case INT8: return FieldType::Int8;
        case INT16: return FieldType::Int16;
        case INT32: return FieldType::Int32;
        case INT64: return FieldType::Int64;
        case UINT8: return FieldType::UInt8;
        case UINT16: return FieldType::UInt16;
        case UINT32: return FieldType::UInt32;
        case UINT64: return FieldType::UInt64;
        case HALF_FLOAT:
        case FLOAT: return FieldType::Float;
        case DOUBLE: return FieldType::Double;
        case DECIMAL32:
        case DECIMAL64:
        case DECIMAL128:
        case DECIMAL256: return FieldType::Decimal;
        case DATE32:
        case DATE64: return FieldType::Date;
        case TIME32:
        case TIME64: return FieldType::Time;
        case TIMESTAMP: return FieldType::Timestamp;
        case BINARY:
        case FIXED_SIZE_BINARY:
        case LARGE_BINARY:
        case BINARY_VIEW: return FieldType::Binary;
        case STRING:
        case STRING_VIEW: return FieldType::String;
        case LARGE_STRING: return FieldType::LargeString;
        default: return FieldType::Other;
    }
}

bool ParquetCell::isNullOrEmpty() const {
    return isNull() || bytes() == std::string_view();
}

float ParquetCell::toFloat() const {
    if (is<arrow::HalfFloatArray>()) return arrow::util::Float16::FromBits(as<arrow::HalfFloatArray>()).ToFloat();
    return firstOf<float, arrow::FloatArray>();
}

CODateTime ParquetCell::toDate() const {
    if (is<arrow::Date32Array>()) return parquet_times::dateOf(as<arrow::Date32Array>());
    if (!is<arrow::Date64Array>()) return {};

    const std::chrono::milliseconds time(as<arrow::Date64Array>());
    return parquet_times::dateOf(floor<std::chrono::days>(time).count());
}

CODateTime ParquetCell::toDateTime() const {
    if (!is<arrow::TimestampArray>()) return {};

    const auto unit = static_cast<const arrow::TimestampType&>(*column_->type()).unit();
    return parquet_times::localDateTimeOf(as<arrow::TimestampArray>() / unitsPerSecond(unit));
}

std::optional<std::string_view> ParquetCell::toBinary() const {
    return fieldTypeOf(type_) == FieldType::Binary ? bytes() : std::nullopt;
}

std::string ParquetCell::toText() const {
    if (isNull()) return {};
    if (const auto text = bytes()) return std::string(*text);
    return textOf(*column_, row_);
}

double ParquetCell::decimalToDouble() const {
    std::string text;
    if (is<arrow::Decimal32Array>()) text = static_cast<const arrow::Decimal32Array*>(column_)->FormatValue(row_);
    if (is<arrow::Decimal64Array>()) text = static_cast<const arrow::Decimal64Array*>(column_)->FormatValue(row_);
    if (is<arrow::Decimal128Array>()) text = static_cast<const arrow::Decimal128Array*>(column_)->FormatValue(row_);

    // By way of the text, the result is the nearest double; scaling would round twice.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<std::string_view> ParquetCell::bytes() const {
    return firstOf<std::optional<std::string_view>, arrow::StringArray, arrow::BinaryArray, arrow::LargeStringArray,
                   arrow::LargeBinaryArray, arrow::FixedSizeBinaryArray, arrow::StringViewArray,
                   arrow::BinaryViewArray>();
}
