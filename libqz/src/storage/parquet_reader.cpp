#include "storage/parquet_reader.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <arrow/array/util.h>
#include <arrow/compute/cast.h>
#include <parquet/arrow/schema.h>
#include <parquet/metadata.h>

#include "storage/arrow_status.h"
#include "storage/arrow_types.h"
#include "storage/local_file.h"
#include "storage/parquet_footer.h"

namespace {

constexpr int64_t kStreamBufferSize = 16'384;
constexpr int64_t kRowsPerBatch = 131'072;

parquet::ReaderProperties streamProperties(int64_t size, arrow::MemoryPool* memory) {
    parquet::ReaderProperties streams(memory);
    streams.enable_buffered_stream();
    streams.set_buffer_size(kStreamBufferSize);
    // Each element of the footer takes at least a byte of it.
    const auto limit = static_cast<int32_t>(std::min<int64_t>(size, parquet::kDefaultThriftStringSizeLimit));
    streams.set_thrift_string_size_limit(limit);
    streams.set_thrift_container_size_limit(std::min(limit, parquet::kDefaultThriftContainerSizeLimit));
    return streams;
}

std::unique_ptr<parquet::arrow::FileReader> openFile(std::shared_ptr<arrow::io::RandomAccessFile> input,
                                                     const parquet::ReaderProperties& streams,
                                                     std::shared_ptr<parquet::FileMetaData> metadata,
                                                     arrow::MemoryPool* memory) {
    parquet::ArrowReaderProperties batches(/*use_threads=*/false);
    batches.set_batch_size(kRowsPerBatch);
    batches.set_pre_buffer(false);

    parquet::arrow::FileReaderBuilder builder;
    check(builder.Open(std::move(input), streams, std::move(metadata)));
    return valueOf(builder.memory_pool(memory)->properties(batches)->Build());
}

std::runtime_error nestsTooDeep() {
    return std::runtime_error("The values of the file nest deeper than " + std::to_string(ParquetReader::kMostNesting) +
                              " levels.");
}

/// Arrow, and the Parquet metadata beneath it, build the schema's tree by recursion, one call for each
/// level, so the depth is counted from the footer's flat list first. The footer that was counted is the
/// one that is parsed, since the file may change between two reads. A footer that is not plain, or does
/// not fit the file, is left to Arrow to refuse: null then, and no tree is built of it.
std::shared_ptr<parquet::FileMetaData> readFooter(arrow::io::RandomAccessFile& input, int64_t size,
                                                  const parquet::ReaderProperties& streams) {
    constexpr int64_t kTailSize = 8;  // The footer's length, and the magic.
    if (size < kTailSize) return nullptr;
    const auto tail = valueOf(input.ReadAt(size - kTailSize, kTailSize));
    if (tail->size() != kTailSize || tail->ToString().substr(4) != "PAR1") return nullptr;
    uint32_t length = 0;
    std::memcpy(&length, tail->data(), sizeof length);
    if (length > size - kTailSize) return nullptr;

    const auto metadata = valueOf(input.ReadAt(size - kTailSize - length, length));
    if (metadata->size() != length) return nullptr;
    if (schemaDepthOf(std::string_view(reinterpret_cast<const char*>(metadata->data()), length)) >
        ParquetReader::kMostNesting) {
        throw nestsTooDeep();
    }
    return parquet::FileMetaData::Make(metadata->data(), &length, streams);
}

/// The file counts its columns by leaves, of which a nested field has several. In schema order, and
/// without recursion, since the depth is the file's.
void appendLeaves(const parquet::arrow::SchemaField& field, std::vector<int>& leaves) {
    std::vector<const parquet::arrow::SchemaField*> pending = {&field};
    while (!pending.empty()) {
        const parquet::arrow::SchemaField* next = pending.back();
        pending.pop_back();
        if (next->is_leaf()) leaves.push_back(next->column_index);
        for (auto child = next->children.rbegin(); child != next->children.rend(); ++child) pending.push_back(&*child);
    }
}

/// The type with each dictionary below it replaced by the type of its values, or null when it holds
/// none. Walked from an explicit stack, since the depth is the file's.
std::shared_ptr<arrow::DataType> withoutDictionaries(const arrow::DataType& root) {
    struct Level {
        const arrow::DataType* type;
        int next = 0;  ///< The child to look at next.
        arrow::FieldVector fields = {};
        bool holdsOne = false;
        std::shared_ptr<arrow::DataType> decodedValues = {};  ///< Of a dictionary.
    };
    const auto isDictionary = [](const arrow::DataType& type) { return type.id() == arrow::Type::DICTIONARY; };
    const auto valuesOf = [](const arrow::DataType& type) -> const std::shared_ptr<arrow::DataType>& {
        return static_cast<const arrow::DictionaryType&>(type).value_type();
    };

    std::vector<Level> levels = {{&root}};
    while (true) {
        Level& level = levels.back();
        const arrow::DataType& type = *level.type;
        // A dictionary has one child: the type of its values.
        if (level.next < (isDictionary(type) ? 1 : type.num_fields())) {
            const arrow::DataType* child =
                isDictionary(type) ? valuesOf(type).get() : type.field(level.next)->type().get();
            ++level.next;
            levels.push_back({child});
            continue;
        }
        std::shared_ptr<arrow::DataType> decoded = isDictionary(type)
                                                       ? (level.decodedValues ? level.decodedValues : valuesOf(type))
                                                       : (level.holdsOne ? withFields(type, level.fields) : nullptr);
        levels.pop_back();
        if (levels.empty()) return decoded;

        Level& parent = levels.back();
        if (isDictionary(*parent.type)) {
            parent.decodedValues = std::move(decoded);
            continue;
        }
        const auto& field = parent.type->field(parent.next - 1);
        parent.holdsOne = parent.holdsOne || decoded;
        parent.fields.push_back(decoded ? field->WithType(decoded) : field);
    }
}

/// How many levels the values of `root` span, counted from an explicit stack, since the depth is the
/// file's.
size_t nestingOf(const arrow::DataType& root) {
    size_t deepest = 0;
    std::vector<std::pair<const arrow::DataType*, size_t>> pending = {{&root, 1}};
    while (!pending.empty()) {
        const auto [type, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (type->id() == arrow::Type::DICTIONARY) {
            pending.emplace_back(static_cast<const arrow::DictionaryType&>(*type).value_type().get(), depth + 1);
        }
        for (const auto& field : type->fields()) pending.emplace_back(field->type().get(), depth + 1);
    }
    return deepest;
}

/// The rows of all groups, which the host's loop counts on. The file's own count is not: some writers
/// leave it 0, and readers go by the groups.
uint64_t rowCountOf(const parquet::FileMetaData& metadata) {
    if (metadata.num_rows() < 0) throw std::runtime_error("The row count of the file is damaged.");
    int64_t rowCount = 0;
    for (int group = 0; group < metadata.num_row_groups(); ++group) {
        const int64_t rows = metadata.RowGroup(group)->num_rows();
        if (rows < 0 || __builtin_add_overflow(rowCount, rows, &rowCount)) {
            throw std::runtime_error("The row counts of the file's row groups are damaged.");
        }
    }
    return static_cast<uint64_t>(rowCount);
}

}  // namespace

arrow::Status BoundedMemoryPool::reserve(int64_t size) {
    if (size > limit_ - held_) {
        refused_ = true;
        return arrow::Status::OutOfMemory("The file claims more memory than its size can account for.");
    }
    held_ += size;
    mostHeld_ = std::max(mostHeld_, held_);
    return arrow::Status::OK();
}

arrow::Status BoundedMemoryPool::Allocate(int64_t size, int64_t alignment, uint8_t** out) {
    ARROW_RETURN_NOT_OK(reserve(size));
    arrow::Status status = base_->Allocate(size, alignment, out);
    if (!status.ok()) {
        held_ -= size;
        return status;
    }
    allocated_ += size;
    ++allocations_;
    return status;
}

arrow::Status BoundedMemoryPool::Reallocate(int64_t oldSize, int64_t newSize, int64_t alignment, uint8_t** ptr) {
    ARROW_RETURN_NOT_OK(reserve(newSize - oldSize));
    arrow::Status status = base_->Reallocate(oldSize, newSize, alignment, ptr);
    if (!status.ok()) {
        held_ -= newSize - oldSize;
        return status;
    }
    allocated_ += std::max<int64_t>(newSize - oldSize, 0);
    return status;
}

void BoundedMemoryPool::Free(uint8_t* buffer, int64_t size, int64_t alignment) {
    base_->Free(buffer, size, alignment);
    held_ -= size;
}

void ParquetReader::open(const platform::NativePath& path) {
    // Held here until the file proves sound, so that a failure closes it.
    auto input = valueOf(arrow::io::ReadableFile::Open(openLocalFile(path, platform::File::Mode::Read), &memory_));
    const int64_t size = valueOf(input->GetSize());
    const int64_t mostExpanded =
        size > INT64_MAX / kMostExpansion - kLeastMemoryBound ? INT64_MAX - kLeastMemoryBound : kMostExpansion * size;
    memory_.setLimit(kLeastMemoryBound + mostExpanded);
    const parquet::ReaderProperties streams = streamProperties(size, &memory_);
    auto file = openFile(input, streams, readFooter(*input, size, streams), &memory_);
    check(file->GetSchema(&schema_));
    const uint64_t rowCount = rowCountOf(*file->parquet_reader()->metadata());
    // Arrow checks and reads nested values by recursion, one call for each level. A repeated field
    // that no list encloses is read as a list of itself, so the types may nest deeper than the schema.
    for (const auto& field : schema_->fields()) {
        if (nestingOf(*field->type()) > kMostNesting) throw nestsTooDeep();
    }

    decodedTypes_.clear();
    for (const auto& field : fields())
        decodedTypes_.push_back(field->type()->id() == arrow::Type::DICTIONARY ? nullptr
                                                                               : withoutDictionaries(*field->type()));
    selection_.resize(fields().size());
    std::iota(selection_.begin(), selection_.end(), 0);
    rowCount_ = rowCount;
    rowsPerBatch_ = kRowsPerBatch;
    file_ = std::move(file);
    input_ = std::move(input);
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

    auto next = batches_->Next();
    while (!next.ok() && memory_.takeRefusal() && halveBatches()) next = batches_->Next();
    auto batch = valueOf(std::move(next));
    if (!batch || batch->num_rows() == 0 || batch->num_rows() > rowsLeftInGroup_) {
        throw std::runtime_error("A row group does not hold the number of rows that it declares.");
    }
    check(batch->Validate());
    rowsLeftInGroup_ -= batch->num_rows();
    return batch;
}

bool ParquetReader::halveBatches() {
    if (rowsPerBatch_ == 1) return false;
    // Whole batches were read so far, so the rows read are a multiple of the new size as well.
    rowsPerBatch_ /= 2;
    batches_.reset();
    file_->set_batch_size(rowsPerBatch_);
    batches_ = valueOf(file_->GetRecordBatchReader({nextRowGroup_ - 1}, leaves_));
    for (int64_t skipped = 0; skipped < rowsInGroup_ - rowsLeftInGroup_;) {
        const auto batch = valueOf(batches_->Next());
        if (!batch || batch->num_rows() != rowsPerBatch_) {
            throw std::runtime_error("A row group does not hold the number of rows that it declares.");
        }
        skipped += batch->num_rows();
    }
    return true;
}

void ParquetReader::beginRowGroup(int index) {
    // A field is decoded once, however often it is selected.
    constexpr int kNotDecoded = -1;
    std::vector<int> decodedAt(fields().size(), kNotDecoded);
    std::vector<int>& leaves = leaves_;
    leaves.clear();
    int decodedCount = 0;
    batchPositions_.clear();
    batchFields_ = selection_;
    for (const int field : selection_) {
        int& position = decodedAt.at(static_cast<size_t>(field));
        if (position == kNotDecoded) {
            position = decodedCount++;
            appendLeaves(file_->manifest().schema_fields.at(static_cast<size_t>(field)), leaves);
        }
        batchPositions_.push_back(position);
    }

    rowsInGroup_ = file_->parquet_reader()->metadata()->RowGroup(index)->num_rows();
    rowsLeftInGroup_ = rowsInGroup_;
    batches_.reset();
    batches_ = valueOf(file_->GetRecordBatchReader({index}, leaves));
}

ParquetCell ParquetReader::cell(uint64_t column) const {
    if (column >= columns_.size()) return {};
    const Column& source = columns_[column];
    if (!source.indices) return {*source.values, source.type, row_};

    const int64_t index = source.indices->IsNull(row_) ? -1 : source.indices->GetValueIndex(row_);
    if (index < 0 || index >= source.values->length()) return {*source.null, source.type, 0};
    return {*source.values, source.type, index};
}

void ParquetReader::makeCurrent(const arrow::RecordBatch& batch) {
    columns_.clear();
    for (size_t selected = 0; selected < batchPositions_.size(); ++selected) {
        // `columns()` would build the whole list again, once for each field.
        auto values = batch.column(batchPositions_[selected]);
        if (const auto& decoded = decodedTypes_.at(static_cast<size_t>(batchFields_[selected]))) {
            // Otherwise the text of a nested value would show the whole dictionary.
            arrow::compute::ExecContext context(&memory_);
            values = valueOf(arrow::compute::Cast(*values, decoded, arrow::compute::CastOptions::Safe(), &context));
        }
        if (values->type_id() != arrow::Type::DICTIONARY) {
            columns_.push_back({values, values->type_id(), nullptr, nullptr});
            continue;
        }
        auto indices = std::static_pointer_cast<arrow::DictionaryArray>(values);
        const auto& dictionary = indices->dictionary();
        columns_.push_back({dictionary, dictionary->type_id(), std::move(indices),
                            valueOf(arrow::MakeArrayOfNull(dictionary->type(), 1))});
    }
    batchRowCount_ = batch.num_rows();
    row_ = 0;
}
