#pragma once

#include <memory>
#include <vector>

#include <arrow/io/file.h>
#include <arrow/memory_pool.h>
#include <arrow/record_batch.h>
#include <parquet/arrow/reader.h>

#include "platform/native_path.h"
#include "storage/parquet_values.h"

/// Refuses an allocation that would make its users hold more than a limit at once.
class BoundedMemoryPool final : public arrow::MemoryPool {
public:
    void setLimit(int64_t limit) { limit_ = limit; }
    /// Whether an allocation was refused since the last call.
    bool takeRefusal() { return std::exchange(refused_, false); }

    arrow::Status Allocate(int64_t size, int64_t alignment, uint8_t** out) override;
    arrow::Status Reallocate(int64_t oldSize, int64_t newSize, int64_t alignment, uint8_t** ptr) override;
    void Free(uint8_t* buffer, int64_t size, int64_t alignment) override;

    int64_t bytes_allocated() const override { return held_; }
    int64_t max_memory() const override { return mostHeld_; }
    int64_t total_bytes_allocated() const override { return allocated_; }
    int64_t num_allocations() const override { return allocations_; }
    std::string backend_name() const override { return base_->backend_name(); }

private:
    arrow::Status reserve(int64_t size);

    arrow::MemoryPool* base_ = arrow::default_memory_pool();
    int64_t limit_ = 0;
    bool refused_ = false;
    int64_t held_ = 0;
    int64_t mostHeld_ = 0;
    int64_t allocated_ = 0;
    int64_t allocations_ = 0;
};

/// Walks the rows of a file, holding one batch of the selected columns at a time. Failures are thrown.
/// The file is read, not mapped: another program may shorten it meanwhile, which a mapping would turn
/// into a signal.
///
/// What a file makes the reader hold at once is bounded by `kLeastMemoryBound` and `kMostExpansion`
/// times its size, so that a few bytes that claim a huge page, value or list fail as damage. A batch
/// that needs more is read again in halves, down to one row, since run-length and dictionary encoding
/// let a sound file of a few kilobytes hold rows whose batch needs far more.
class ParquetReader {
public:
    static constexpr int64_t kLeastMemoryBound = int64_t{128} << 20;
    static constexpr int64_t kMostExpansion = 1024;
    /// The most levels that a column's values may span; a deeper file is refused as damaged.
    static constexpr size_t kMostNesting = 1024;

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

    ParquetCell cell(uint64_t column) const;

private:
    /// A dictionary-encoded column is read through its dictionary.
    struct Column {
        std::shared_ptr<arrow::Array> values;  ///< The dictionary, if there is one.
        arrow::Type::type type;                ///< Of the values.
        std::shared_ptr<arrow::DictionaryArray> indices;
        std::shared_ptr<arrow::Array> null;  ///< One null of the values' type, for a null index.
    };

    std::shared_ptr<arrow::RecordBatch> readBatch();
    /// Starts the group's batches again with half as many rows, behind the rows already read.
    bool halveBatches();
    void beginRowGroup(int index);
    void makeCurrent(const arrow::RecordBatch& batch);

    BoundedMemoryPool memory_;  ///< First, since everything below may hold its memory.
    std::shared_ptr<arrow::io::ReadableFile> input_;
    std::unique_ptr<parquet::arrow::FileReader> file_;
    std::shared_ptr<arrow::Schema> schema_;
    uint64_t rowCount_ = 0;
    std::vector<int> selection_;

    int nextRowGroup_ = 0;
    int64_t rowsInGroup_ = 0;
    int64_t rowsLeftInGroup_ = 0;
    int64_t rowsPerBatch_ = 0;
    std::vector<int> leaves_;  ///< Of the fields that this group's batches decode.
    std::unique_ptr<arrow::RecordBatchReader> batches_;
    std::vector<int> batchPositions_;  ///< Where each selected field is found in this group's batches.
    std::vector<int> batchFields_;     ///< Which field each of them is.
    /// For each field, the type it is read as when it holds a dictionary below a nested type.
    std::vector<std::shared_ptr<arrow::DataType>> decodedTypes_;

    std::vector<Column> columns_;
    int64_t batchRowCount_ = 0;
    int64_t row_ = 0;
};
