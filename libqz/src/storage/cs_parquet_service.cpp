/*
 * Serves Parquet files to a host through one object that either reads or writes, turning
 * exceptions from most steps into registered errors and integer codes. Opening a file in either
 * mode first drops everything from the previous one. On the read side, fields are described once,
 * a selection maps column numbers to them, and the host steps row by row and asks for cells of the
 * current row. On the write side, the host hands over its fields, appends values column by column,
 * flushes them as a row group and closes the writer.
 */
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <arrow/builder.h>

#include <qz/core/libqz_log.h>
#include <qz/storage/ics_parquet_service.h>

#include "core/ascii.h"
#include "core/errors.h"
#include "storage/arrow_status.h"
#include "storage/parquet_reader.h"
#include "storage/parquet_times.h"
#include "storage/parquet_writer.h"

namespace {

class CSParquetService final : public ICSParquetService {
public:
    explicit CSParquetService(QZ::ICSAppFactory* app) : app_(app) {}

    int openForRead(const std::string& path) override {
        // Clearing first means that a file that fails to open leaves no fields of the previous
        // file behind. Field pointers obtained earlier are dangling from here on.
        forgetFile();
        return attempt([&] {
            reader_->open(path);
            for (const auto& column : reader_->fields()) {
                auto& field = *readFields_.emplace_back(std::make_unique<COParquetField>());
                field.name = column->name();
                field.type = fieldTypeOf(column->type()->id());
            }
            selectedFields_ = obtainFields();
        });
    }

    // The pointers are borrowed from `readFields_`. They outlive `close()`, but not the next open
    // in either mode.
    std::vector<COReadableParquetField*> obtainFields() override {
        std::vector<COReadableParquetField*> fields(readFields_.size());
        std::ranges::transform(readFields_, fields.begin(), &Field::get);
        return fields;
    }

    // Fields are matched by address, so only pointers from `obtainFields()` count and others are
    // skipped silently. Order and repeats are kept: with file fields A, B, C, selecting C, A, C
    // gives positions 2, 0, 2, and column 1 then means A. `selectedFields_` and `positions` must
    // grow together, since the same column number indexes both.
    void selectFields(std::vector<COReadableParquetField*> fields) override {
        std::unordered_map<const COReadableParquetField*, int> positionOf;
        for (size_t position = 0; position < readFields_.size(); ++position) {
            positionOf.emplace(readFields_[position].get(), static_cast<int>(position));
        }
        std::vector<int> positions;
        selectedFields_.clear();
        for (COReadableParquetField* field : fields) {
            const auto found = positionOf.find(field);
            if (found == positionOf.end()) continue;
            selectedFields_.push_back(field);
            positions.push_back(found->second);
        }
        reader_->select(std::move(positions));
    }

    uint64_t obtainRowCount() override { return reader_->rowCount(); }
    uint32_t obtainSelectedFieldCount() override { return static_cast<uint32_t>(selectedFields_.size()); }
    COReadableParquetField* obtainSelectedField(uint64_t column) override { return selectedFields_.at(column); }

    void moveToNextRow() override {
        // Opening loads no batch, so this must run once before the first row can be read. When
        // loading a batch fails, the reader closes itself and the failure is only logged; cells
        // are then empty ones.
        if (!reader_->moveWithinBatch()) logFailure("move_to_next_row", [&] { reader_->moveToNextBatch(); });
    }

    int close() override {
        if (const int error = attempt([&] { writer_->close(); })) return error;
        return attempt([&] { reader_->close(); });
    }

    // The row argument is ignored here and in the getters below: values come from the row that
    // `moveToNextRow()` reached. `column` counts within the selection, not within the file.
    bool obtainBoolValue(uint64_t, uint64_t column) override { return cell(column).toBool(); }
    CODateTime obtainDateValue(uint64_t, uint64_t column) override { return cell(column).toDate(); }
    CODateTime obtainDateTimeValue(uint64_t, uint64_t column) override { return cell(column).toDateTime(); }
    float obtainFloatValue(uint64_t, uint64_t column) override { return cell(column).toFloat(); }
    double obtainDoubleValue(uint64_t, uint64_t column) override { return cell(column).toDouble(); }
    int32_t obtainInt32Value(uint64_t, uint64_t column) override { return cell(column).toInt32(); }
    uint32_t obtainUInt32Value(uint64_t, uint64_t column) override { return cell(column).toUInt32(); }
    int64_t obtainInt64Value(uint64_t, uint64_t column) override { return cell(column).toInt64(); }
    uint64_t obtainUInt64Value(uint64_t, uint64_t column) override {
        // The cast restores the unsigned value from the same 64 bits: -1 becomes
        // 18446744073709551615.
        return static_cast<uint64_t>(cell(column).toInt64());
    }

    std::string obtainStringValue(uint64_t, uint64_t column) override {
        // Fetched outside `logFailure`, so a column past the selection throws to the caller,
        // whereas a failed conversion is logged and yields an empty string.
        const ParquetCell value = selectedCell(column);
        std::string text;
        logFailure("obtain_string_value", [&] { text = value.toText(); });
        // Going through `c_str()` ends the text at its first NUL byte. The result is copied
        // because the trimmed view points into the local `text`.
        return std::string(ascii::trim(viewOf(text.c_str())));
    }

    int obtainBinaryValue(uint64_t row, uint64_t column, STParquetBinaryView& value) override {
        const ParquetCell source = cell(column);
        // `row` is only checked against the row count; it does not choose the cell.
        if (row >= obtainRowCount() || column >= selectedFields_.size() || !source.exists()) {
            return report("Invalid input for obtainBinaryValue.");
        }

        const auto bytes = source.toBinary();
        if (!bytes) return report("Unsupported binary type for zero-copy value obtaining.");
        // For a null, the call succeeds and leaves `value` as the caller passed it. Otherwise the
        // view borrows the reader's memory, so it must be used before the reader moves on or
        // closes.
        if (!source.isNull()) value = {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()};
        return 0;
    }

    int copyBinaryValue(uint64_t, uint64_t column, COBuffer& value) override {
        // Bytes are added after what the buffer already holds. A cell that gives no binary value
        // adds nothing and still returns 0.
        if (const auto bytes = cell(column).toBinary()) value.append(bytes->data(), bytes->size());
        return 0;
    }

    bool obtainIsNullValue(uint64_t, uint64_t column) override { return selectedCell(column).isNullOrEmpty(); }

    int openForWrite(const std::string& path) override {
        forgetFile();
        return attempt([&] { writer_->open(path); });
    }

    int prepareWriter(std::vector<COParquetField*> fields, QZ::ParquetService::Compression compression) override {
        // Ownership passes before anything can fail in `prepare`, so the fields are deleted later
        // even when this call returns an error.
        for (COParquetField* field : fields) adopt(field);
        return attempt([&] {
            writer_->prepare(fields, compression);
            selectedFields_.assign(fields.begin(), fields.end());
        });
    }

    int writeTable() override {
        return attempt([&] { writer_->writeRowGroup(); });
    }

    int closeWriter() override {
        // The borrowed pointers go before their owners. The host's field pointers are dead after
        // this call, even if closing the writer fails.
        selectedFields_.clear();
        writtenFields_.clear();
        adopted_.clear();
        return attempt([&] { writer_->close(); });
    }

    int appendBoolValue(uint64_t column, bool value, bool isNull) override {
        return append<arrow::BooleanBuilder>("a BoleanBuilder", column, value, isNull);
    }
    int appendStringValue(uint64_t column, const std::string& value, bool isNull) override {
        return append<arrow::StringBuilder>("a StringBuilder", column, value, isNull);
    }
    int appendDateValue(uint64_t column, const CODateTime& value, bool isNull) override {
        return append<arrow::Date32Builder>("an Date32Builder", column, value, isNull, parquet_times::daysOf);
    }
    int appendDateTimeValue(uint64_t column, const CODateTime& value, bool isNull) override {
        return append<arrow::TimestampBuilder>("an TimestampBuilder", column, value, isNull,
                                               parquet_times::millisecondsOf);
    }
    int appendTimeValue(uint64_t column, const CODateTime& value, bool isNull) override {
        return append<arrow::Time32Builder>("an TimeBuilder", column, value, isNull, parquet_times::millisecondsOfDay);
    }
    int appendFloatValue(uint64_t column, float value, bool isNull) override {
        return append<arrow::FloatBuilder>("a FloatBuilder", column, value, isNull);
    }
    int appendDoubleValue(uint64_t column, double value, bool isNull) override {
        return append<arrow::DoubleBuilder>("a DoubleBuilder", column, value, isNull);
    }
    int appendInt32Value(uint64_t column, int32_t value, bool isNull) override {
        return append<arrow::Int32Builder>("an Int32Builder", column, value, isNull);
    }
    int appendUInt32Value(uint64_t column, uint32_t value, bool isNull) override {
        return append<arrow::UInt32Builder>("an UInt32Builder", column, value, isNull);
    }
    int appendInt64Value(uint64_t column, int64_t value, bool isNull) override {
        return append<arrow::Int64Builder>("an Int64Builder", column, value, isNull);
    }
    int appendUInt64Value(uint64_t column, uint64_t value, bool isNull) override {
        return append<arrow::UInt64Builder>("an UInt64Builder", column, value, isNull);
    }
    int appendBinaryValue(uint64_t column, const COBuffer& value, bool isNull) override {
        return append<arrow::BinaryBuilder>("an BinaryBuilder", column, value.view(), isNull);
    }

private:
    using Field = std::unique_ptr<COParquetField>;

    void forgetFile() {
        reader_ = std::make_unique<ParquetReader>();
        writer_ = std::make_unique<ParquetWriter>();
        selectedFields_.clear();
        readFields_.clear();
        writtenFields_.clear();
        // Must be emptied together with `writtenFields_`: a new field allocated at an old address
        // would otherwise pass for adopted and never be deleted.
        adopted_.clear();
    }

    /// A field that is handed over twice is still deleted once.
    void adopt(COParquetField* field) {
        // Handing over A, B, A stores two owners, while `selectedFields_` still lists three
        // columns.
        if (adopted_.insert(field).second) writtenFields_.emplace_back(field);
    }

    ParquetCell cell(uint64_t column) const { return reader_->cell(column); }

    ParquetCell selectedCell(uint64_t column) const {
        // The reader answers an unknown column with an empty cell, which would be
        // indistinguishable from a null, so the range is checked here.
        if (column >= selectedFields_.size()) throw std::out_of_range("Parquet Service: Field index out of range.");
        return cell(column);
    }

    template <class Builder, class Value, class Convert = std::identity>
    int append(const char* kind, uint64_t column, const Value& value, bool isNull, Convert convert = {}) {
        return attempt([&] {
            auto& builder = writer_->builder<Builder>(column, kind);
            // A null still takes a slot, which keeps the columns equally long. `convert` runs only
            // for real values, so the value passed with a null may be meaningless.
            check(isNull ? builder.AppendNull() : builder.Append(convert(value)));
        });
    }

    int report(const std::string& message) { return fail(app_, "Parquet Service: " + message); }

    /// Runs a step, and registers what it throws.
    template <class Step>
    int attempt(Step step) {
        try {
            step();
            return 0;
        } catch (const std::exception& failure) {
            return report(failure.what());
        }
    }

    /// The same for an operation that has no way to return an error.
    template <class Step>
    void logFailure(const char* operation, Step step) {
        // The error is registered by `attempt` first, then its text is fetched by its code for the
        // log.
        if (const int error = attempt(step)) {
            qzLogCritical(std::string("parquet_service:") + operation + ":" + takeErrorMessage(app_, error));
        }
    }

    QZ::ICSAppFactory* app_;
    // Never null, so calls made before any open still reach an object.
    std::unique_ptr<ParquetReader> reader_ = std::make_unique<ParquetReader>();
    std::unique_ptr<ParquetWriter> writer_ = std::make_unique<ParquetWriter>();
    // In file order; `selectFields` uses the index as the field's position in the reader. Holding
    // pointers keeps addresses stable while the vector grows.
    std::vector<Field> readFields_;
    std::vector<Field> writtenFields_;
    std::unordered_set<const COParquetField*> adopted_;  ///< What `writtenFields_` holds.
    // Borrowed from `readFields_` or `writtenFields_`, depending on the mode.
    std::vector<COReadableParquetField*> selectedFields_;
};

}  // namespace

ICSParquetService* CSParquetServiceFactory::create() {
    // Nothing here keeps the pointer, so the caller owns the service. Each one has its own reader
    // and writer.
    return new CSParquetService(app_);
}
