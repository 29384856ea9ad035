#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>

#include <qz/core/libqz_log.h>
#include <qz/core/libqz_tools_text.h>
#include <qz/files/ics_file_service.h>
#include <qz/storage/ics_key_value_store.h>

#include "core/errors.h"
#include "core/own.h"
#include "platform/directory_reader.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/native_path.h"
#include "platform/store_env.h"

struct STKeyValueIterator {
    std::unique_ptr<leveldb::Iterator> handle;  ///< Null once the store has been closed.
    bool hasMetDamage = false;                  ///< For good: LevelDB would skip the block.
};

namespace {

using ErrorText = std::optional<std::string>;

/// LevelDB would take "" for the root folder, and keep its files there.
constexpr char kEmptyPath[] = "Invalid argument: a store needs a path";

ErrorText errorOf(const leveldb::Status& status) {
    return status.ok() ? std::nullopt : ErrorText(status.ToString());
}

/// Every file of a store is opened through this, so that a link, a pipe or a device planted under any
/// of its names is refused instead of followed or waited on.
leveldb::Options storeOptions() {
    leveldb::Options options;
    options.env = platform::storeEnv();
    return options;
}

/// Whether a failure to open, in lower case, says nothing against what stands at `path`.
bool isCausedBySurroundings(const std::string& error, const platform::NativePath& path) {
    using enum std::errc;
    static constexpr std::array kCauses = {
        permission_denied, operation_not_permitted, read_only_file_system, no_space_on_device,
        file_too_large,    not_enough_memory,       too_many_files_open,   too_many_files_open_in_system};
    const auto isCause = [&](std::errc cause) { return error.ends_with(qzToLower(make_error_code(cause).message())); };
    // A plain file in the folder's place also shows as a failure of the lock file.
    if (!error.starts_with("io error:") || isCause(not_a_directory)) return false;

    // The word alone proves nothing, since the text quotes the path.
    const bool isAboutLockFile = error.find(qzToLower(path.str()) + "/lock: ") != std::string::npos;
    return isAboutLockFile || error.ends_with("quota exceeded") || std::ranges::any_of(kCauses, isCause);
}

/// LevelDB's lock goes by the path's text within one process, so two spellings of one store would both
/// open it. The stores that this process holds are claimed here by what they are.
class StoreClaims {
public:
    struct Release {
        void operator()(const platform::FileIdentity* identity) const {
            const std::lock_guard lock(mutex_);
            claimed_.erase(*identity);
        }
    };
    using Claim = std::unique_ptr<const platform::FileIdentity, Release>;

    /// Nothing in `claim`, and no error, when nothing stands at `store`.
    static ErrorText take(const platform::NativePath& store, Claim& claim) {
        const auto identity = platform::fileIdentity(store);
        if (!identity) return std::nullopt;
        const std::lock_guard lock(mutex_);
        const auto [place, isNew] = claimed_.insert(*identity);
        // LevelDB's own words, which also keep the repair away.
        if (!isNew) return "IO error: lock " + store.child("LOCK").str() + ": already held by process";
        claim.reset(&*place);
        return std::nullopt;
    }

private:
    static inline std::mutex mutex_;
    static inline std::set<platform::FileIdentity> claimed_;
};

/// LevelDB reads CURRENT whole, however large, and opens whatever name it holds, wherever that leads,
/// without looking at it first. It writes a short name and a line feed there.
ErrorText checkDescriptorFile(const platform::NativePath& store) {
    const platform::NativePath current = store.child("CURRENT");
    // A device is not even opened. What is read is what was opened: a pipe that comes to stand at the
    // name meanwhile, with a writer that never writes, would make the read wait.
    if (!platform::holdsRegularFile(current)) return std::nullopt;
    platform::File file = platform::File::open(current, platform::File::Mode::Read);
    if (!file || !file.isRegular()) return std::nullopt;
    constexpr int64_t kLongestName = 255;
    if (file.size() > kLongestName + 1) return "Corruption: " + current.str() + ": longer than a file name";
    std::array<char, kLongestName + 1> content{};
    const auto length = file.read(content);
    if (!length || *length == 0 || content.at(*length - 1) != '\n') return std::nullopt;
    const platform::NativePath named(store.str() + "/" + std::string(content.data(), *length - 1));
    if (!platform::fileStatus(named) || platform::holdsRegularFile(named)) return std::nullopt;
    return "IO error: " + named.str() + ": not a regular file";
}

/// The store's environment refuses a pipe or a device wherever LevelDB meets one; found beforehand,
/// one among the files LevelDB reads, or at its info log, fails the opening with a plain message.
ErrorText checkStoreFiles(const platform::NativePath& store) {
    auto reader = platform::DirectoryReader::open(store);
    if (!reader) return std::nullopt;
    const auto isRead = [](std::string_view name) {
        return name == "CURRENT" || name == "LOG" || name.starts_with("MANIFEST-") || name.ends_with(".log") ||
               name.ends_with(".ldb") || name.ends_with(".sst");
    };
    while (const auto entry = reader->next()) {
        if (entry->type == platform::DirectoryEntry::Type::Device && isRead(entry->name)) {
            return "IO error: " + store.child(entry->name).str() + ": not a regular file";
        }
    }
    return checkDescriptorFile(store);
}

bool isAttached(const STKeyValueIterator* iterator) {
    return iterator && iterator->handle && !iterator->hasMetDamage;
}

bool isOnEntry(const STKeyValueIterator* iterator) {
    return isAttached(iterator) && iterator->handle->Valid();
}

/// Moves the iterator. Past a block whose checksum fails, LevelDB goes on at the next one and only
/// keeps the error, so the iterator stops there instead of leaving entries out unseen.
template <class Move>
void stepIterator(STKeyValueIterator* iterator, Move step) {
    step(*iterator->handle);
    if (const ErrorText error = errorOf(iterator->handle->status())) {
        iterator->hasMetDamage = true;
        qzLogCritical("key_value_store_leveldb:iterator:" + *error);
    }
}

std::string_view view(const leveldb::Slice& slice) {
    return {slice.data(), slice.size()};
}

std::string_view keyOf(const STKeyValueIterator* iterator) {
    return view(iterator->handle->key());
}

std::string_view valueOf(const STKeyValueIterator* iterator) {
    return view(iterator->handle->value());
}

void seekFirst(leveldb::Iterator& iterator) {
    iterator.SeekToFirst();
}
void seekLast(leveldb::Iterator& iterator) {
    iterator.SeekToLast();
}
void stepNext(leveldb::Iterator& iterator) {
    iterator.Next();
}
void stepBack(leveldb::Iterator& iterator) {
    iterator.Prev();
}

/// Keeps its block from one entry of a scan to the next.
class ScanBuffer : public COQuickBinaryBuffer {
public:
    void assign(std::string_view bytes) {
        length_ = 0;
        appendToMallocBlock(bytes.data(), bytes.size());
    }
};

template <class Predicate>
void scanWhile(STKeyValueIterator* iterator, const std::string& from, Predicate isInRange,
               const ICSKeyValueStore::ScanCallback& callback) {
    if (!isAttached(iterator)) return;

    std::string key;
    ScanBuffer value;
    stepIterator(iterator, [&](leveldb::Iterator& handle) { handle.Seek(from); });
    while (isOnEntry(iterator)) {
        key = keyOf(iterator);
        if (!isInRange(key)) return;
        if (callback) {
            value.assign(valueOf(iterator));
            callback(key, value);
        }
        // The callback may have moved the iterator, or closed the store.
        if (isOnEntry(iterator)) stepIterator(iterator, stepNext);
    }
}

class CSKeyValueStore_LEVELDB final : public ICSKeyValueStore {
public:
    explicit CSKeyValueStore_LEVELDB(QZ::ICSAppFactory* app) : app_(app) {}

    int open(const std::string& path, bool createIfMissing, bool repairOnFailure) override {
        close();
        path_ = path;
        if (platform::NativePath(path).str().empty()) {
            return logAndFail(app_, "key_value_store_leveldb:open:4:" + std::string(kEmptyPath) + ":" + path,
                              kEmptyPath);
        }
        ErrorText error = openDatabase(createIfMissing);
        if (error && repairOnFailure) {
            error = qzToLower(*error);
            if (!isCausedBySurroundings(*error, path)) error = recreateDatabase();
        }
        return error ? logAndFail(app_, "key_value_store_leveldb:open:4:" + *error + ":" + path, *error) : 0;
    }

    int close() override {
        for (const auto& [address, iterator] : iterators_) iterator->handle.reset();
        database_.reset();
        claim_.reset();
        return 0;
    }

    int put(const std::string& key, const COBuffer& value) override { return write(key, value.view()); }
    int putString(const std::string& key, const std::string& value) override { return write(key, value); }

    int get(const std::string& key, COBuffer& value) override {
        std::string found;
        bool isMissing = false;
        const int result = access([&] {
            leveldb::Status status = database_->Get(readOptions(), key, &found);
            isMissing = status.IsNotFound();
            return isMissing ? leveldb::Status::OK() : status;
        });
        if (result != 0) return result;
        if (isMissing) return fail(app_, "no data found in key value store for key: " + key);

        value.append(found.data(), found.size());
        return 0;
    }

    int remove(const std::string& key) override {
        return access([&] { return database_->Delete(leveldb::WriteOptions(), key); });
    }

    STKeyValueIterator* createIterator() override {
        if (!database_) return nullptr;

        auto iterator = std::make_unique<STKeyValueIterator>();
        iterator->handle.reset(database_->NewIterator(readOptions()));
        STKeyValueIterator* address = iterator.get();
        const std::lock_guard lock(iteratorsMutex_);
        iterators_.emplace(address, std::move(iterator));
        return address;
    }

    void releaseIterator(STKeyValueIterator* iterator) override {
        const std::lock_guard lock(iteratorsMutex_);
        iterators_.erase(iterator);
    }

    bool isIteratorValid(STKeyValueIterator* iterator) override { return isOnEntry(iterator); }

    void seekToFirst(STKeyValueIterator* iterator) override {
        if (isAttached(iterator)) stepIterator(iterator, seekFirst);
    }

    void seekToLast(STKeyValueIterator* iterator) override {
        if (isAttached(iterator)) stepIterator(iterator, seekLast);
    }

    void next(STKeyValueIterator* iterator) override {
        if (isOnEntry(iterator)) stepIterator(iterator, stepNext);
    }

    void prev(STKeyValueIterator* iterator) override {
        if (isOnEntry(iterator)) stepIterator(iterator, stepBack);
    }

    std::string obtainKey(STKeyValueIterator* iterator) override {
        return isOnEntry(iterator) ? std::string(keyOf(iterator)) : std::string();
    }

    bool obtainValue(STKeyValueIterator* iterator, COBuffer& value) override {
        if (!isOnEntry(iterator)) return false;

        const std::string_view bytes = valueOf(iterator);
        value.append(bytes.data(), bytes.size());
        return true;
    }

    void rangeScan(STKeyValueIterator* iterator, const std::string& from, const std::string& to,
                   ScanCallback callback) override {
        const auto isInRange = [&](const std::string& key) { return key <= to; };
        if (isInRange(from)) scanWhile(iterator, from, isInRange, callback);
    }

    void prefixScan(STKeyValueIterator* iterator, const std::string& prefix, ScanCallback callback) override {
        const auto hasPrefix = [&](const std::string& key) { return key.starts_with(prefix); };
        scanWhile(iterator, prefix, hasPrefix, callback);
    }

    int deleteStore(const std::string& path) override { return destroyStore(path); }

private:
    ErrorText openDatabase(bool createIfMissing, const platform::NativePath& store) {
        // LevelDB makes the folder whatever the flag says, and the claim needs something to go by.
        platform::createDirectory(store);
        if (ErrorText error = StoreClaims::take(store, claim_)) return error;
        if (ErrorText error = checkStoreFiles(store)) return release(std::move(error));

        leveldb::Options options = storeOptions();
        options.create_if_missing = createIfMissing;
        // Damage found while opening or compacting then fails instead of being passed over or copied on.
        options.paranoid_checks = true;
        leveldb::DB* opened = nullptr;
        ErrorText error = errorOf(leveldb::DB::Open(options, store.c_str(), &opened));
        database_.reset(opened);
        // What stood nowhere when it was claimed may have been made by now.
        if (!error && !claim_) error = StoreClaims::take(store, claim_);
        return release(std::move(error));
    }

    /// Gives up the claim and the database when `error` says the opening failed.
    ErrorText release(ErrorText error) {
        if (error) close();
        return error;
    }

    ErrorText openDatabase(bool createIfMissing) { return openDatabase(createIfMissing, path_); }

    int destroyStore(const platform::NativePath& store) {
        // Held through the destruction, so that nobody opens the store meanwhile.
        StoreClaims::Claim claim;
        ErrorText error = store.str().empty() ? ErrorText(kEmptyPath) : StoreClaims::take(store, claim);
        if (!error) error = errorOf(leveldb::DestroyDB(store.c_str(), storeOptions()));
        return error ? logAndFail(app_, "key_value_store_leveldb:delete_store:" + *error, *error) : 0;
    }

    /// Where the host's links lead to a store, so that they stay and the store that they name is replaced.
    ErrorText recreateDatabase() {
        qzLogCritical("key_value_store_leveldb:open:1:" + path_);
        platform::NativePath store = platform::linkTarget(path_);
        // A link to someone's file is replaced, and the file stays.
        if (platform::isLink(path_) && platform::isFile(store)) store = path_;
        // A plain file may stand where the folder belongs. A target that no host path can name is left to fail.
        if (const auto hostPath = store.toHostPath()) {
            logFailure("key_value_store_leveldb:open:2:",
                       own(app_->obtainCSFileServiceFactory()->create())->removeFile(*hostPath));
        }
        logFailure("key_value_store_leveldb:open:3:", destroyStore(store));
        return openDatabase(true, store);
    }

    void logFailure(const std::string& tag, int result) {
        if (result == 0) return;
        const STError error = errorCenter(app_).retrieveError(result);
        qzLogCritical(tag + error.code + ":" + error.message);
    }

    /// Runs a LevelDB call that needs the open database, and registers its failure.
    template <class Call>
    int access(Call call) {
        if (!database_) return fail(app_, "key value store is not opened: " + path_);
        const ErrorText error = errorOf(call());
        return error ? fail(app_, *error) : 0;
    }

    int write(const std::string& key, std::string_view value) {
        return access([&] { return database_->Put(leveldb::WriteOptions(), key, {value.data(), value.size()}); });
    }

    /// LevelDB hands out a damaged block as it finds it unless asked to check it.
    static leveldb::ReadOptions readOptions() {
        leveldb::ReadOptions options;
        options.verify_checksums = true;
        return options;
    }

    QZ::ICSAppFactory* app_;
    std::string path_;
    StoreClaims::Claim claim_;  ///< Held while the database is open, and given up after it.
    std::unique_ptr<leveldb::DB> database_;
    std::mutex iteratorsMutex_;
    // After the database, since LevelDB wants its iterators destroyed first.
    std::unordered_map<STKeyValueIterator*, std::unique_ptr<STKeyValueIterator>> iterators_;
};

}  // namespace

ICSKeyValueStore* CSKeyValueStoreFactory::create() {
    return new CSKeyValueStore_LEVELDB(app_);
}
