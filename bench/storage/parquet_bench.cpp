/*
 * Compares reading through the Parquet service with reading through Arrow directly, for two shapes
 * of file: ten million rows of two columns, and ten rows of 256 or 4096 columns. The samples are
 * written through the service on first use and their paths kept in function-local statics, so
 * later benchmarks of the same run reuse them. Each pass opens the file anew and folds the values
 * into a sum that DoNotOptimize keeps alive, so the reads cannot be dropped as unused.
 */
#include <map>

#include <arrow/array.h>
#include <arrow/record_batch.h>
#include <parquet/arrow/reader.h>

#include <qz/storage/ics_parquet_service.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/services.h"

namespace {

using QZ::ParquetService::FieldType;

constexpr int64_t kRows = 10'000'000;
constexpr int64_t kRowsPerGroup = 500'000;

std::unique_ptr<ICSParquetService> createService() {
    return test::own(test::app()->obtainCSParquetServiceFactory()->create());
}

COParquetField* newField(const char* name, FieldType type) {
    auto* field = new COParquetField;
    field->name = name;
    field->type = type;
    return field;
}

std::string writeSample(const std::string& path) {
    const auto service = createService();
    service->openForWrite(path);
    service->prepareWriter({newField("count", FieldType::Int64), newField("price", FieldType::Double)},
                           QZ::ParquetService::Compression::Snappy);
    // Rows count from 1 so that the modulo test fires after each full 500,000 rows, 20 times in
    // all. kRows has to stay a multiple of kRowsPerGroup for the last writeTable to fall on the
    // last row. Prices are eighths, which a double holds exactly: row 1001 gives 1 / 8 = 0.125.
    for (int64_t row = 1; row <= kRows; ++row) {
        service->appendInt64Value(0, row, false);
        service->appendDoubleValue(1, static_cast<double>(row % 1000) / 8, false);
        if (row % kRowsPerGroup == 0) service->writeTable();
    }
    if (service->closeWriter() != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

const std::string& sample() {
    // The folder comes first because the path is built from it, and as a static it lasts until the
    // program ends. The file is written by the first caller, before its timed loop starts.
    static const test::TempDirectory dir;
    static const std::string path = writeSample(dir / "sample.parquet");
    return path;
}

void bareArrow(benchmark::State& state) {
    const std::string& path = sample();
    for ([[maybe_unused]] auto pass : state) {
        parquet::arrow::FileReaderBuilder builder;
        if (!builder.OpenFile(path, /*memory_map=*/true).ok()) throw std::runtime_error("cannot read " + path);
        const auto file = *builder.Build();
        const auto batches = *file->GetRecordBatchReader();
        double sum = 0;
        // After the last batch the reader yields a null pointer, which ends the loop.
        while (const auto batch = *batches->Next()) {
            // These casts are not checked at run time: they rely on writeSample putting an int64
            // in column 0 and a double in column 1, so the two functions must change together.
            const auto counts = std::static_pointer_cast<arrow::Int64Array>(batch->column(0));
            const auto prices = std::static_pointer_cast<arrow::DoubleArray>(batch->column(1));
            for (int64_t row = 0; row < counts->length(); ++row) {
                sum += static_cast<double>(counts->Value(row)) * prices->Value(row);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

void typedGetters(benchmark::State& state) {
    const std::string& path = sample();
    // The file is read, not mapped, so only decoding counts: up to four row groups of 8 MiB.
    const bench::MemoryGrowth memory(state, 32);
    for ([[maybe_unused]] auto pass : state) {
        const auto service = createService();
        if (service->openForRead(path) != 0) throw std::runtime_error("cannot read " + path);
        double sum = 0;
        for (uint64_t row = 0; row < kRows; ++row) {
            // Called before the values of each row are read, the first row included.
            service->moveToNextRow();
            sum += static_cast<double>(service->obtainInt64Value(row, 0)) * service->obtainDoubleValue(row, 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    bench::compareWith(state, "bareArrow", 3);
}

/// A file of `columns` int32 columns and a few rows, written by Arrow.
const std::string& wideSample(int64_t columns) {
    static const test::TempDirectory dir;
    static std::map<int64_t, std::string> paths;
    // One file for each column count, for example wide256.parquet. try_emplace both looks the
    // count up and reserves its entry, so a second request returns at once. Handing out a
    // reference is sound because a std::map does not move its elements when others are added.
    auto [place, isNew] = paths.try_emplace(columns, dir / ("wide" + std::to_string(columns) + ".parquet"));
    if (!isNew) return place->second;

    const auto service = createService();
    service->openForWrite(place->second);
    std::vector<COParquetField*> fields;
    // The columns all share one name, so the readers below have to address them by index.
    for (int64_t column = 0; column < columns; ++column) fields.push_back(newField("c", FieldType::Int32));
    service->prepareWriter(fields, QZ::ParquetService::Compression::Snappy);
    for (int row = 0; row < 10; ++row) {
        for (int64_t column = 0; column < columns; ++column) service->appendInt32Value(column, row, false);
    }
    service->writeTable();
    if (service->closeWriter() != 0) throw std::runtime_error("cannot write " + place->second);
    return place->second;
}

/// Open a wide file and read its first row.
void bareArrowWide(benchmark::State& state) {
    const std::string& path = wideSample(state.range(0));
    for ([[maybe_unused]] auto pass : state) {
        parquet::arrow::FileReaderBuilder builder;
        if (!builder.OpenFile(path, /*memory_map=*/false).ok()) throw std::runtime_error("cannot read " + path);
        const auto file = *builder.Build();
        // Asks for row group 0 alone, which is where the single writeTable of wideSample put the
        // rows.
        const auto batch = *(*file->GetRecordBatchReader(std::vector<int>{0}))->Next();
        int64_t sum = 0;
        for (int column = 0; column < batch->num_columns(); ++column) {
            sum += std::static_pointer_cast<arrow::Int32Array>(batch->column(column))->Value(0);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void firstRowOfWide(benchmark::State& state) {
    const std::string& path = wideSample(state.range(0));
    for ([[maybe_unused]] auto pass : state) {
        const auto service = createService();
        if (service->openForRead(path) != 0) throw std::runtime_error("cannot read " + path);
        service->moveToNextRow();
        int64_t sum = 0;
        // One move to the first row serves all columns; only the column index changes.
        for (uint64_t column = 0; column < static_cast<uint64_t>(state.range(0)); ++column) {
            sum += service->obtainInt32Value(0, column);
        }
        benchmark::DoNotOptimize(sum);
    }
    // The argument is part of a benchmark's name, so each width is compared with its own baseline,
    // such as bareArrowWide/256.
    bench::compareWith(state, "bareArrowWide/" + std::to_string(state.range(0)), 3);
}

BENCHMARK(bareArrow)->Iterations(5);
BENCHMARK(typedGetters)->Iterations(5);
BENCHMARK(bareArrowWide)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(firstRowOfWide)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
