// A small host that visits several services. It needs no network and leaves nothing behind.
#include "tour.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

void showSecrets() {
    ICSSecurityCenter* security = app()->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter();
    const std::string sealed = security->encryptSecret_AES256_GCM("open sesame");
    std::cout << "\nA secret\n  sealed: " << sealed
              << "\n  opened: " << security->decryptSecret_AES256_GCM(sealed).first << '\n';
}

void showKeyValueStore(const std::string& folder) {
    const auto store = own(app()->obtainCSKeyValueStoreFactory()->create());
    // `check` throws on a nonzero id, so a failed step skips the rest, and `store` is still freed
    // on the way out.
    check(store->open(folder + "/store", /*createIfMissing=*/true, /*repairOnFailure=*/false));
    check(store->putString("fruit/pear", "green"));
    check(store->putString("fruit/cherry", "red"));
    check(store->putString("tool/saw", "sharp"));

    std::cout << "\nThe keys of a store that begin with \"fruit/\"\n";
    STKeyValueIterator* iterator = store->createIterator();
    // Two of the three keys match: `tool/saw` is left out.
    store->prefixScan(iterator, "fruit/", [](const std::string& key, const COBuffer& value) {
        std::cout << "  " << key << " = " << value.view() << '\n';
    });
    // The iterator came from this store, so it goes back before `store` is deleted at the end of
    // the scope.
    store->releaseIterator(iterator);
}

void showParquet(const std::string& folder) {
    const std::string path = folder + "/squares.parquet";
    const auto parquet = own(app()->obtainCSParquetServiceFactory()->create());
    check(parquet->openForWrite(path));

    auto* column = new COParquetField;  // The service takes it over.
    column->name = "square";
    column->type = QZ::ParquetService::FieldType::Int64;
    check(parquet->prepareWriter({column}, QZ::ParquetService::Compression::Zstd));
    // Column 0 is the only one in the list given to `prepareWriter`; the rows get 1, 4, 9, 16 and
    // 25.
    for (int64_t n = 1; n <= 5; ++n) check(parquet->appendInt64Value(0, n * n, /*isNull=*/false));
    check(parquet->writeTable());
    // The same path is opened for reading below, so the writer is closed first.
    check(parquet->closeWriter());

    std::cout << "\nA Parquet file, read back\n ";
    check(parquet->openForRead(path));
    for (uint64_t row = 0; row < parquet->obtainRowCount(); ++row) {
        // The reader is moved on before each value is read, the first included.
        parquet->moveToNextRow();
        std::cout << ' ' << parquet->obtainInt64Value(row, 0);
    }
    std::cout << '\n';
    check(parquet->close());
}

// Needs the logger finalized: `main` calls it only after `shutDown` has run. The path is made of
// the folder and the name that `startUp` gave the logger.
void showLog(const std::string& folder) {
    const auto file = own(app()->obtainCSFileStreamFactory()->create());
    std::string line;
    check(file->openFile(folder + "/tour.log", QZ::FileStream::OpenType::Read, /*binary=*/false));
    check(file->readLine(line));
    std::cout << "\nThe first line of the log\n  " << line << '\n';
}

void startUp(const std::string& folder) {
    app()->obtainCSEventLoggerFactory()->obtain()->init(folder, "tour", /*singleFile=*/true, /*enabled=*/true,
                                                        /*truncate=*/true, nullptr);
    qzLog("tour", "started", QZ::EventLogger::VerboseLevel::Normal);
    if (!qzLoadCurlLibrary()) throw std::runtime_error("libcurl is missing");
    // The pool comes after libcurl is loaded, and `shutDown` takes the two down in the opposite
    // order.
    app()->obtainCSHTTPPoolCenterFactory()->obtain()->initialize(2);
}

void shutDown() {
    // Attached threads may still log or use the pool, so they are waited for before either is
    // finalized.
    app()->obtainCSThreadCenterFactory()->obtain()->waitAndDeleteAttached();
    app()->obtainCSEventLoggerFactory()->obtain()->finalize();
    app()->obtainCSHTTPPoolCenterFactory()->obtain()->finalize();
    qzUnloadCurlLibrary();
}

}  // namespace

int main() {
    // A new UUID for each run keeps two tours at once out of each other's folder.
    const std::string uuid = app()->obtainCSDataConverterFactory()->obtainCSDataConverter()->createUUID();
    const std::string folder = std::filesystem::temp_directory_path() / ("qz-tour-" + uuid);
    const CODefer cleanUp([&] { std::filesystem::create_directory(folder); },
                          [&] { std::filesystem::remove_all(folder); });
    // Keeps the tour's master key out of your own secret store, and its request away from any proxy.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);

    try {
        // `shutDown` runs at `exec` below or, when a step throws first, as this scope is left.
        // Either way that is before `cleanUp` removes the folder with the log and the store.
        CODefer running([&] { startUp(folder); }, shutDown);
        showPersistence(folder);
        showSecrets();
        showKeyValueStore(folder);
        showParquet(folder);
        showRest();
        running.exec();
        showLog(folder);
        return EXIT_SUCCESS;
    } catch (const std::exception& failure) {
        std::cerr << "failed: " << failure.what() << '\n';
        return EXIT_FAILURE;
    }
}
