/*
 * Times the key-value service against LevelDB used directly, over the same 200,000 entries. The
 * two wrapper classes offer the same put, get and scan, so each benchmark template is written once
 * and instantiated for both. Only the service's run carries a comparison, with a goal of 1.2 times
 * the bare run. Reading benchmarks fill the store before the timed loop, while the put benchmark
 * opens and fills a new store in each pass.
 */
#include <leveldb/db.h>

#include <qz/storage/ics_key_value_store.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/services.h"

namespace {

constexpr int kEntries = 200'000;

class Bare {
public:
    explicit Bare(const std::string& path) {
        leveldb::Options options;
        options.create_if_missing = true;
        // The checks that the store makes, so that only its own work is compared.
        options.paranoid_checks = true;
        leveldb::DB* database = nullptr;
        if (!leveldb::DB::Open(options, path, &database).ok()) throw std::runtime_error("cannot open " + path);
        database_.reset(database);
    }

    void put(const std::string& key, const std::string& value) { database_->Put({}, key, value); }

    size_t get(const std::string& key) {
        std::string value;
        database_->Get(checked(), key, &value);
        return value.size();
    }

    size_t scan() {
        size_t bytes = 0;
        const auto iterator = test::own(database_->NewIterator(checked()));
        // LevelDB keeps keys sorted, so Seek lands on the first key not below the prefix and the
        // loop can stop at the first key without it.
        for (iterator->Seek("key"); iterator->Valid() && iterator->key().starts_with("key"); iterator->Next()) {
            bytes += iterator->value().size();
        }
        return bytes;
    }

private:
    static leveldb::ReadOptions checked() {
        leveldb::ReadOptions options;
        // LevelDB leaves this off by default; get and scan both read through these options.
        options.verify_checksums = true;
        return options;
    }

    std::unique_ptr<leveldb::DB> database_;
};

class Service {
public:
    explicit Service(const std::string& path) {
        if (store_->open(path, true, false) != 0) throw std::runtime_error("cannot open " + path);
    }

    void put(const std::string& key, const std::string& value) { store_->putString(key, value); }

    size_t get(const std::string& key) {
        COBuffer value;
        store_->get(key, value);
        return value.getLength();
    }

    size_t scan() {
        size_t bytes = 0;
        STKeyValueIterator* iterator = store_->createIterator();
        store_->prefixScan(iterator, "key", [&](auto&, const COBuffer& value) { bytes += value.getLength(); });
        store_->releaseIterator(iterator);
        return bytes;
    }

private:
    std::unique_ptr<ICSKeyValueStore> store_ = test::own(test::app()->obtainCSKeyValueStoreFactory()->create());
};

/// Visits every key once, out of order.
std::string keyAt(int64_t index) {
    // 7919 shares no factor with 200,000, so the remainders do not repeat before index reaches
    // kEntries: index 1 gives key7919, and index 26 gives 205,894 % 200,000, key5894. A new
    // kEntries must keep that property, or some keys would be written twice and others not at all.
    return "key" + std::to_string(index * 7919 % kEntries);
}

template <class Store>
void fill(Store& store) {
    const std::string value(100, 'v');
    for (int index = 0; index < kEntries; ++index) store.put(keyAt(index), value);
}

template <class Store>
void compareWithBare(benchmark::State& state, const std::string& operation) {
    // The label must equal the name under which the baseline is registered, such as put<Bare>, so
    // renaming a benchmark or the class Bare means a change here too.
    if (std::is_same_v<Store, Service>) bench::compareWith(state, operation + "<Bare>", 1.2);
}

template <class Store>
void put(benchmark::State& state) {
    for ([[maybe_unused]] auto pass : state) {
        const test::TempDirectory dir;
        // Declared after the folder, so the store is destroyed before the folder that holds its
        // files.
        Store store(dir / "store");
        fill(store);
    }
    compareWithBare<Store>(state, "put");
}

template <class Store>
void get(benchmark::State& state) {
    const test::TempDirectory dir;
    Store store(dir / "store");
    fill(store);
    for ([[maybe_unused]] auto pass : state) {
        for (int index = 0; index < kEntries; ++index) benchmark::DoNotOptimize(store.get(keyAt(index)));
    }
    compareWithBare<Store>(state, "get");
}

template <class Store>
void scan(benchmark::State& state) {
    const test::TempDirectory dir;
    Store store(dir / "store");
    fill(store);
    for ([[maybe_unused]] auto pass : state) benchmark::DoNotOptimize(store.scan());
    compareWithBare<Store>(state, "scan");
}

BENCHMARK(put<Bare>)->Iterations(3);
BENCHMARK(put<Service>)->Iterations(3);
BENCHMARK(get<Bare>)->Iterations(3);
BENCHMARK(get<Service>)->Iterations(3);
BENCHMARK(scan<Bare>)->Iterations(30);
BENCHMARK(scan<Service>)->Iterations(30);

}  // namespace
