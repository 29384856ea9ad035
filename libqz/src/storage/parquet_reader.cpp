#include "storage/parquet_reader.h"

#include <algorithm>
#include <numeric>

#include <parquet/arrow/schema.h>

#include "storage/arrow_status.h"

namespace {

constexpr int64_t kStreamBufferSize = 16'384;
constexpr int64_t kRowsPerBatch = 131'072;

std::unique_ptr<parquet::arrow::FileReader> openFile(std::shared_ptr<arrow::io::RandomAccessFile> input) {
    parquet::ReaderProperties streams;
    streams.enable_buffered_stream();
    streams.set_buffer_size(kStreamBufferSize);

    parquet::ArrowReaderProperties batches(/*use_threads=*/false);
    batches.set_batch_size(kRowsPerBatch);
    batches.set_pre_buffer(false);

    parquet::arrow::FileReaderBuilder builder;
    check(builder.Open(std::move(input), streams));
    return valueOf(builder.properties(batches)->Build());
}

/// The file counts its columns by leaves, of which a nested field has several.
void appendLeaves(const parquet::arrow::SchemaField& field, std::vector<int>& leaves) {
    if (field.is_leaf()) leaves.push_back(field.column_index);
    for (const auto& child : field.children) appendLeaves(child, leaves);
}

}  // namespace

void ParquetReader::open(const platform::NativePath& path) {
    input_ = valueOf(arrow::io::MemoryMappedFile::Open(path.str(), arrow::io::FileMode::READ));
    auto file = openFile(input_);
    check(file->GetSchema(&schema_));

    const auto metadata = file->parquet_reader()->metadata();
    uint64_t rowCount = 0;
    for (int group = 0; group < metadata->num_row_groups(); ++group) {
        rowCount += static_cast<uint64_t>(metadata->RowGroup(group)->num_rows());
    }

    selection_.resize(fields().size());
    std::iota(selection_.begin(), selection_.end(), 0);
    rowCount_ = rowCount;
    file_ = std::move(file);
}

void ParquetReader::close() {
    columns_.clear();
    batchRowCount_ = 0;
    batches_.reset();
    file_.reset();
    if (const auto input = std::exchange(input_, nullptr)) check(input->Close());
}

void ParquetReader::moveToNextBatch() {
    if (!file_) return;
    try {
        if (const auto batch = readBatch()) makeCurrent(*batch);
    } catch (const std::exception&) {
        close();
        throw;
    }
}

std::shared_ptr<arrow::RecordBatch> ParquetReader::readBatch() {
    while (rowsLeftInGroup_ == 0) {
        if (nextRowGroup_ == file_->num_row_groups()) return nullptr;
        beginRowGroup(nextRowGroup_++);
    }

    auto batch = valueOf(batches_->Next());
    if (!batch || batch->num_rows() == 0 || batch->num_rows() > rowsLeftInGroup_) {
        throw std::runtime_error("A row group does not hold the number of rows that it declares.");
    }
    check(batch->Validate());
    rowsLeftInGroup_ -= batch->num_rows();
    return batch;
}

void ParquetReader::beginRowGroup(int index) {
    // A field is decoded once, however often it is selected.
    std::vector<int> decoded;
    std::vector<int> leaves;
    batchPositions_.clear();
    for (const int field : selection_) {
        const auto found = std::ranges::find(decoded, field);
        batchPositions_.push_back(static_cast<int>(found - decoded.begin()));
        if (found != decoded.end()) continue;
        decoded.push_back(field);
        appendLeaves(file_->manifest().schema_fields.at(static_cast<size_t>(field)), leaves);
    }

    rowsLeftInGroup_ = file_->parquet_reader()->metadata()->RowGroup(index)->num_rows();
    batches_ = valueOf(file_->GetRecordBatchReader({index}, leaves));
}

void ParquetReader::makeCurrent(const arrow::RecordBatch& batch) {
    columns_.clear();
    for (const int position : batchPositions_) {
        const auto& values = batch.columns().at(static_cast<size_t>(position));
        columns_.push_back({values, values->type_id()});
    }
    batchRowCount_ = batch.num_rows();
    row_ = 0;
}
