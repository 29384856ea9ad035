/*
 * Makes callers take turns on JSON files: the thread that opens a path holds it until that same
 * thread closes it. Opening waits in the lock center for other threads, takes the service's lock
 * file, records the holder and loads the document; close() undoes the hold. Saving goes straight
 * to the service and does not ask who holds the path.
 */
#include <map>
#include <thread>
#include <utility>

#include <qz/concurrency/ics_sync_lock_center.h>
#include <qz/json/ics_json_center.h>
#include <qz/json/ics_json_service.h>

#include "core/errors.h"
#include "core/locks.h"
#include "json/messages.h"

namespace {

class CSJsonCenter final : public ICSJsonCenter {
public:
    explicit CSJsonCenter(QZ::ICSAppFactory* app)
        : app_(app), service_(app->obtainCSJsonServiceFactory()->create()), mutex_(makeMutex(app)) {}

    ~CSJsonCenter() override {
        // Entries that are not held carry a null lock file, which unlockJsonFile() ignores.
        for (auto& [path, entry] : entries_) service_->unlockJsonFile(entry.lockFile);
    }

    int open(const std::string& path, COJson** out) override { return openForReadWrite(path, out); }

    int openForReadWrite(const std::string& path, COJson** out) override {
        Entry* entry = entryToWaitFor(path);
        if (!entry) return refuse(QZ::Json::kAlreadyHeld, path, out);

        lockCenter().readWriteLock(entry);
        STExclusiveFile* lockFile = service_->acquireJsonFileLock(path);
        // Recorded before the result is known, because close() acts for the recorded holder alone,
        // and the failing path below uses it to unlock.
        recordHold(*entry, lockFile);
        // A load that fails leaves the path held, so the caller must still close it.
        if (lockFile->stream) return service_->loadJsonFileSafely(path, out);

        close(path);
        return refuse(QZ::Json::kNotLocked, path, out);
    }

    int save(COJson* json, const std::string& path, bool overwrite) override {
        return service_->saveJsonFileSafely(json, path, overwrite);
    }

    void close(const std::string& path) override {
        const ScopedLock lock(*mutex_);
        const auto found = entries_.find(path);
        if (found == entries_.end() || !found->second.isHeldByThisThread()) return;

        Entry& entry = found->second;
        // The lock file goes first: a thread let in by readWriteUnlock() asks for it at once,
        // without the mutex, and could find it still taken.
        service_->unlockJsonFile(std::exchange(entry, {}).lockFile);
        lockCenter().readWriteUnlock(&entry);
    }

private:
    /// Its address is the path's key in the lock center, so an entry is never removed.
    struct Entry {
        bool isHeldByThisThread() const { return holder == std::this_thread::get_id(); }

        // A default id equals that of no running thread, so a new or emptied entry counts as free.
        std::thread::id holder;
        STExclusiveFile* lockFile = nullptr;
    };

    /// Null when this thread would be waiting for itself.
    Entry* entryToWaitFor(const std::string& path) {
        const ScopedLock lock(*mutex_);
        Entry& entry = entries_[path];
        return entry.isHeldByThisThread() ? nullptr : &entry;
    }

    void recordHold(Entry& entry, STExclusiveFile* lockFile) {
        const ScopedLock lock(*mutex_);
        entry = {std::this_thread::get_id(), lockFile};
    }

    // Even a refused caller receives a document, an empty one, and has to delete it.
    int refuse(const char* message, const std::string& path, COJson** out) {
        *out = new COJson();
        return fail(app_, QZ::Json::withPath(message, path));
    }

    ICSSyncLockCenter& lockCenter() { return *app_->obtainCSSyncLockCenterFactory()->obtainCSSyncLockCenter(); }

    QZ::ICSAppFactory* const app_;
    const std::unique_ptr<ICSJsonService> service_;
    const std::unique_ptr<ICSSyncLock> mutex_;  ///< Guards the entries; never held while waiting for a file.
    // A map keeps its entries in place while others are added, so their addresses can serve as
    // keys.
    std::map<std::string, Entry> entries_;
};

}  // namespace

ICSJsonCenter* CSJsonCenterFactory::createCSJsonCenter() {
    return new CSJsonCenter(app_);
}

ICSJsonCenter* CSJsonCenterFactory::obtainCSJsonCenter() {
    return obtainInstance(&ICSJsonCenterFactory::createCSJsonCenter);
}
