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
    for (int64_t row = 1; row <= kRows; ++row) {
        service->appendInt64Value(0, row, false);
        service->appendDoubleValue(1, static_cast<double>(row % 1000) / 8, false);
        if (row % kRowsPerGroup == 0) service->writeTable();
    }
    if (service->closeWriter() != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

const std::string& sample() {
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
        while (const auto batch = *batches->Next()) {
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
            service->moveToNextRow();
            sum += static_cast<double>(service->obtainInt64Value(row, 0)) * service->obtainDoubleValue(row, 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    bench::compareWith(state, "bareArrow", 3);
}

BENCHMARK(bareArrow)->Iterations(5);
BENCHMARK(typedGetters)->Iterations(5);

}  // namespace
