#include "storage/parquet_writer.h"

#include <arrow/array.h>
#include <arrow/table.h>

#include "storage/arrow_status.h"
#include "storage/local_file.h"

using QZ::ParquetService::Compression;
using QZ::ParquetService::FieldType;

namespace {

std::shared_ptr<arrow::DataType> columnTypeOf(FieldType type) {
    using enum FieldType;
    switch (type) {
        case Bool: return arrow::boolean();
        case Int8:
        case Int16:
        case Int32: return arrow::int32();
        case Int64: return arrow::int64();
        case UInt8:
        case UInt16:
        case UInt32: return arrow::uint32();
        case UInt64: return arrow::uint64();
        case Float: return arrow::float32();
        case Double: return arrow::float64();
        case Date: return arrow::date32();
        case Time: return arrow::time32(arrow::TimeUnit::MILLI);
        case Timestamp: return arrow::timestamp(arrow::TimeUnit::MILLI);
        case Binary: return arrow::binary();
        default: return arrow::utf8();
    }
}

arrow::Compression::type codecOf(Compression compression) {
    switch (compression) {
        case Compression::Snappy: return arrow::Compression::SNAPPY;
        case Compression::Gzip: return arrow::Compression::GZIP;
        case Compression::Brotli: return arrow::Compression::BROTLI;
        case Compression::LZ4: return arrow::Compression::LZ4;
        case Compression::Zstd: return arrow::Compression::ZSTD;
        default: return arrow::Compression::UNCOMPRESSED;
    }
}

}  // namespace

void ParquetWriter::open(const platform::NativePath& path) {
    output_ = valueOf(arrow::io::FileOutputStream::Open(openLocalFile(path, platform::File::Mode::Write)));
}

void ParquetWriter::prepare(const std::vector<COParquetField*>& fields, Compression compression) {
    if (!output_) throw std::logic_error("No file is open for writing.");
    if (file_) throw std::logic_error("The writer is already prepared.");

    arrow::FieldVector columns;
    std::vector<std::unique_ptr<arrow::ArrayBuilder>> builders;
    for (const COParquetField* field : fields) {
        if (!field) throw std::invalid_argument("A field is null.");
        columns.push_back(arrow::field(field->name, columnTypeOf(field->type)));
        builders.push_back(valueOf(arrow::MakeBuilder(columns.back()->type())));
    }

    file_ = valueOf(parquet::arrow::FileWriter::Open(
        arrow::Schema(columns), arrow::default_memory_pool(), output_,
        parquet::WriterProperties::Builder().compression(codecOf(compression))->disable_statistics()->build(),
        parquet::ArrowWriterProperties::Builder().store_schema()->build()));
    builders_ = std::move(builders);
}

void ParquetWriter::writeRowGroup() {
    if (builders_.empty()) throw std::logic_error("There is no column to write.");
    if (!failedWrite_.empty()) throw std::runtime_error(failedWrite_);

    arrow::ArrayVector columns;
    for (const auto& builder : builders_) columns.push_back(valueOf(builder->Finish()));

    const int64_t rowCount = columns.front()->length();
    const auto table = arrow::Table::Make(file_->schema(), columns, rowCount);
    // A table that does not hold together is refused before anything is written, and the writer goes on.
    if (const arrow::Status status = table->Validate(); !status.ok()) {
        throw std::runtime_error("Failed to write table to Parquet file: " + status.message());
    }
    // Any failure past that leaves a row group half written, and Arrow closes the file without a
    // footer that could be trusted.
    if (const arrow::Status status = file_->WriteTable(*table, rowCount); !status.ok()) {
        failedWrite_ = "Failed to write table to Parquet file: " + status.message();
        throw std::runtime_error(failedWrite_);
    }
}

void ParquetWriter::close() {
    builders_.clear();
    const auto output = std::exchange(output_, nullptr);
    const std::string failedWrite = std::exchange(failedWrite_, {});
    if (const auto file = std::exchange(file_, nullptr)) check(file->Close());
    if (output) check(output->Close());
    if (!failedWrite.empty())
        throw std::runtime_error("The file was not finished, since a write failed: " + failedWrite);
}
