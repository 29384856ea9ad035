#pragma once

#include <memory>
#include <vector>

#include <arrow/io/file.h>
#include <arrow/record_batch.h>
#include <parquet/arrow/reader.h>

#include "platform/native_path.h"
#include "storage/parquet_values.h"

/// Walks the rows of a file, holding one batch of the selected columns at a time. Failures are thrown.
class ParquetReader {
public:
    /// Selects every field.
    void open(const platform::NativePath& path);
    void close();

    const arrow::FieldVector& fields() const { return schema_->fields(); }
    uint64_t rowCount() const { return rowCount_; }

    /// Takes positions in `fields`, for the row groups that have not been begun.
    void select(std::vector<int> positions) { selection_ = std::move(positions); }

    /// False when the batch has no further row.
    bool moveWithinBatch() {
        if (row_ + 1 >= batchRowCount_) return false;
        ++row_;
        return true;
    }

    /// Changes nothing at the end of the file. After a failure there is no row, now or later.
    void moveToNextBatch();

    ParquetCell cell(uint64_t column) const {
        if (column >= columns_.size()) return {};
        return {*columns_[column].values, columns_[column].type, row_};
    }

private:
    struct Column {
        std::shared_ptr<arrow::Array> values;
        arrow::Type::type type;
    };

    std::shared_ptr<arrow::RecordBatch> readBatch();
    void beginRowGroup(int index);
    void makeCurrent(const arrow::RecordBatch& batch);

    std::shared_ptr<arrow::io::MemoryMappedFile> input_;
    std::unique_ptr<parquet::arrow::FileReader> file_;
    std::shared_ptr<arrow::Schema> schema_;
    uint64_t rowCount_ = 0;
    std::vector<int> selection_;

    int nextRowGroup_ = 0;
    int64_t rowsLeftInGroup_ = 0;
    std::unique_ptr<arrow::RecordBatchReader> batches_;
    std::vector<int> batchPositions_;  ///< Where each selected field is found in this group's batches.

    std::vector<Column> columns_;
    int64_t batchRowCount_ = 0;
    int64_t row_ = 0;
};
