#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qz/core/co_buffer.h>
#include <qz/core/ics_factory.h>
#include <qz/time/co_date_time.h>

namespace QZ::ParquetService {

/// In writing, the 8- and 16-bit integers become 32-bit columns, and `Decimal`, `LargeString` and
/// `Other` become `String` columns.
enum class FieldType : uint8_t {
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float,
    Double,
    Decimal,
    Date,
    Time,
    Timestamp,
    Binary,
    String,
    LargeString,
    Other,
};

/// Any other value writes the file uncompressed.
enum class Compression : int32_t { Snappy, Gzip, Brotli, LZ4, Zstd };

}  // namespace QZ::ParquetService

class QZ_API COReadableParquetField {
public:
    virtual ~COReadableParquetField() = default;

    std::string name;
    QZ::ParquetService::FieldType type = QZ::ParquetService::FieldType::String;
};

class QZ_API COParquetField : public COReadableParquetField {};

/// Bytes that the service owns.
struct QZ_API STParquetBinaryView {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

/// Reads or writes one Parquet file at a time, row by row, for one thread at a time.
///
/// An `int` result is 0 or an error id. In reading, `column` counts the selected fields and the
/// value is that of the current row, whatever `row` says. Without a current row, and for a column
/// of another type than it names, a getter gives false, 0 or an empty value. A dictionary-encoded
/// column (a pandas categorical, say) has the type `Other`, and reads as its values through every getter.
class QZ_API ICSParquetService {
public:
    virtual ~ICSParquetService() = default;

    /// Selects every field. No row is current yet. A file whose row counts are negative, whose row
    /// groups hold more rows in all than a count can, or whose values nest deeper than 1024 levels is
    /// damaged and fails; the levels are those of the file's schema as well as those of the types its
    /// values are read as, and a deep schema is refused before anything is built of it.
    virtual int openForRead(const std::string& path) = 0;
    /// The descriptions belong to the service, and live until the next open.
    virtual std::vector<COReadableParquetField*> obtainFields() = 0;
    /// Takes effect with the next row group, so call it before the first `moveToNextRow`.
    /// Order and repeats are kept; what did not come from `obtainFields` is ignored.
    virtual void selectFields(std::vector<COReadableParquetField*> fields) = 0;
    /// The rows of all row groups, also where the file's own count says otherwise.
    virtual uint64_t obtainRowCount() = 0;
    virtual uint32_t obtainSelectedFieldCount() = 0;
    /// Throws `std::out_of_range` for a column that is not selected.
    virtual COReadableParquetField* obtainSelectedField(uint64_t column) = 0;
    /// Call it before each row, `obtainRowCount` times. At the end the last row stays current.
    /// Damage in the file is logged, and from there on no row is current. The file is read, not
    /// mapped, so one that another program shortens meanwhile counts as damaged. Reading holds at most
    /// 128 MiB plus 1024 times the file's size at once, in batches of fewer rows where need be; a file
    /// that needs more for one row counts as damaged too.
    virtual void moveToNextRow() = 0;
    /// Also finishes a file that is being written. The fields and the row count stay.
    virtual int close() = 0;

    /// The typed getters do not test for null: ask `obtainIsNullValue` first.
    virtual bool obtainBoolValue(uint64_t row, uint64_t column) = 0;
    /// The text form of any type, up to its first zero byte and trimmed. Throws as `obtainSelectedField` does.
    /// A nested value reads as Arrow writes it, except that a type nesting more than four levels
    /// deep is written one level deep, its nested types by kind ("struct<a: struct>"): so the
    /// text, and the time it takes, grow with the value and not with the square of its depth.
    virtual std::string obtainStringValue(uint64_t row, uint64_t column) = 0;
    /// Of a date column, without any shift for the time zone.
    virtual CODateTime obtainDateValue(uint64_t row, uint64_t column) = 0;
    /// Of a timestamp column, in local time and whole seconds.
    virtual CODateTime obtainDateTimeValue(uint64_t row, uint64_t column) = 0;
    /// Of a float or half-float column.
    virtual float obtainFloatValue(uint64_t row, uint64_t column) = 0;
    /// Of a double column, or a decimal one of up to 128 bits.
    virtual double obtainDoubleValue(uint64_t row, uint64_t column) = 0;
    /// Of a column of up to 32 bits with the same signedness.
    virtual int32_t obtainInt32Value(uint64_t row, uint64_t column) = 0;
    virtual uint32_t obtainUInt32Value(uint64_t row, uint64_t column) = 0;
    /// Of a 64-bit column, signed or not.
    virtual int64_t obtainInt64Value(uint64_t row, uint64_t column) = 0;
    virtual uint64_t obtainUInt64Value(uint64_t row, uint64_t column) = 0;
    /// Points `value` at the bytes of a binary column, good until the next move, open or `close`. A null
    /// leaves it unchanged. Fails for other types, without a current row, and when `row` is beyond the file.
    virtual int obtainBinaryValue(uint64_t row, uint64_t column, STParquetBinaryView& value) = 0;
    /// Appends the bytes of a binary column, and nothing for other types.
    virtual int copyBinaryValue(uint64_t row, uint64_t column, COBuffer& value) = 0;
    /// An empty string counts as null too, as does everything without a current row.
    /// Throws as `obtainSelectedField` does.
    virtual bool obtainIsNullValue(uint64_t row, uint64_t column) = 0;

    /// Creates the file, or empties it.
    virtual int openForWrite(const std::string& path) = 0;
    /// Sets the columns, once for each `openForWrite`. The service takes over the fields even when
    /// it fails, and deletes them in `closeWriter` or the next open.
    virtual int prepareWriter(std::vector<COParquetField*> fields, QZ::ParquetService::Compression compression) = 0;
    /// Writes the rows appended since the last call as one row group. When the columns differ in
    /// length it fails, and those rows are lost. Any other failure (a full disk, say) leaves the
    /// file unfinished for good: every later call fails, and so do `closeWriter` and `close`.
    virtual int writeTable() = 0;
    /// Finishes the file. Rows appended after the last `writeTable` are not written. 0 only when
    /// the file was finished.
    virtual int closeWriter() = 0;

    /// Each adds one value to a column of the matching type. With `isNull` the value is ignored.
    virtual int appendBoolValue(uint64_t column, bool value, bool isNull) = 0;
    virtual int appendStringValue(uint64_t column, const std::string& value, bool isNull) = 0;
    virtual int appendDateValue(uint64_t column, const CODateTime& value, bool isNull) = 0;
    /// The value is local time; its offset fields are ignored. A time that occurs twice means the first.
    virtual int appendDateTimeValue(uint64_t column, const CODateTime& value, bool isNull) = 0;
    virtual int appendTimeValue(uint64_t column, const CODateTime& value, bool isNull) = 0;
    virtual int appendFloatValue(uint64_t column, float value, bool isNull) = 0;
    virtual int appendDoubleValue(uint64_t column, double value, bool isNull) = 0;
    virtual int appendInt32Value(uint64_t column, int32_t value, bool isNull) = 0;
    virtual int appendUInt32Value(uint64_t column, uint32_t value, bool isNull) = 0;
    virtual int appendInt64Value(uint64_t column, int64_t value, bool isNull) = 0;
    virtual int appendUInt64Value(uint64_t column, uint64_t value, bool isNull) = 0;
    /// A string column takes this too.
    virtual int appendBinaryValue(uint64_t column, const COBuffer& value, bool isNull) = 0;
};

class QZ_API ICSParquetServiceFactory : public ICSFactory {
public:
    virtual ICSParquetService* create() = 0;
};

class QZ_API CSParquetServiceFactory : public QZ::CSBoundFactory<ICSParquetServiceFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSParquetService* create() override;
};
