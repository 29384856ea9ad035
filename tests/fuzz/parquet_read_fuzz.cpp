#include <qz/qz.h>

#include "support/files.h"
#include "support/services.h"

namespace {

// Run-length encoding lets a few bytes hold millions of rows, which is the format's right; the walk
// stops here so that only a slow row, not a long file, shows as a time-out. Each row of a few
// columns costs about a hundred calls, and each refused binary read registers an error.
constexpr uint64_t kMostRowsVisited = 1 << 12;

void readRow(ICSParquetService& service) {
    for (uint64_t column = 0; column < service.obtainSelectedFieldCount(); ++column) {
        service.obtainIsNullValue(0, column);
        service.obtainStringValue(0, column);
        service.obtainBoolValue(0, column);
        service.obtainDateValue(0, column);
        service.obtainDateTimeValue(0, column);
        service.obtainFloatValue(0, column);
        service.obtainDoubleValue(0, column);
        service.obtainInt32Value(0, column);
        service.obtainUInt32Value(0, column);
        service.obtainInt64Value(0, column);
        service.obtainUInt64Value(0, column);
        STParquetBinaryView view{};
        test::takeError(service.obtainBinaryValue(0, column, view));
        COBuffer bytes;
        test::takeError(service.copyBinaryValue(0, column, bytes));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const test::TempDirectory folder;
    const std::string path = folder / "input.parquet";
    test::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

    const auto service = test::own(test::app()->obtainCSParquetServiceFactory()->create());
    if (const int error = service->openForRead(path)) {
        test::takeError(error);
        return 0;
    }
    // Reversed, so that a field is read at a position other than its own.
    auto fields = service->obtainFields();
    std::ranges::reverse(fields);
    service->selectFields(fields);
    for (uint64_t row = 0; row < std::min(service->obtainRowCount(), kMostRowsVisited); ++row) {
        service->moveToNextRow();
        readRow(*service);
    }
    test::takeError(service->close());
    return 0;
}
