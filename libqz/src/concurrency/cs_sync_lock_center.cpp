#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <qz/concurrency/ics_sync_lock_center.h>

namespace {

enum class Access { Read, Write };

/// One key's lock. The center's mutex guards it.
struct KeyLock {
    struct Hold {
        Access outermost;
        unsigned int depth;
    };

    struct Side {
        int active = 0;
        int queued = 0;
        std::condition_variable turn;

        bool isMarked() const { return active + queued > 0; }
    };

    Side readers;
    Side writers;
    std::unordered_map<std::thread::id, Hold> holds;

    Side& side(Access access) { return access == Access::Read ? readers : writers; }

    bool admits(Access access) const {
        return access == Access::Read ? !writers.isMarked() : readers.active + writers.active == 0;
    }

    /// The calling thread's hold, or null. Throws when that is a reader's and `access` is a writer's.
    Hold* ownHold(Access access) {
        const auto found = holds.find(std::this_thread::get_id());
        if (found == holds.end()) return nullptr;
        if (access == Access::Write && found->second.outermost == Access::Read) {
            throw std::logic_error("a thread that holds a read lock cannot use the write lock of the same key");
        }
        return &found->second;
    }

    void enter(Access access, std::unique_lock<std::mutex>& lock) {
        Side& mine = side(access);
        ++mine.queued;
        mine.turn.wait(lock, [&] { return admits(access); });
        --mine.queued;
        ++mine.active;
        holds.emplace(std::this_thread::get_id(), Hold{access, 1});
    }

    void leave(Access access) {
        holds.erase(std::this_thread::get_id());
        --side(access).active;
        if (admits(Access::Read)) {
            readers.turn.notify_all();
        } else if (admits(Access::Write)) {
            writers.turn.notify_one();
        }
    }
};

class CSSyncLockCenter final : public ICSSyncLockCenter {
public:
    void readLock(void* key) override { acquire(key, Access::Read); }
    void readUnlock(void* key) override { release(key, Access::Read); }
    bool isMarkedReadLock(void* key) override { return isMarked(key, Access::Read); }
    bool hasQueuingReadLock(void* key) override { return hasQueue(key, Access::Read); }

    void readWriteLock(void* key) override { acquire(key, Access::Write); }
    void readWriteUnlock(void* key) override { release(key, Access::Write); }
    bool isMarkedReadWriteLock(void* key) override { return isMarked(key, Access::Write); }
    bool hasQueuingReadWriteLock(void* key) override { return hasQueue(key, Access::Write); }

private:
    void acquire(void* key, Access access) {
        std::unique_lock lock(mutex_);
        KeyLock& keyLock = keys_[key];
        if (KeyLock::Hold* hold = keyLock.ownHold(access)) {
            ++hold->depth;
        } else {
            keyLock.enter(access, lock);
        }
    }

    void release(void* key, Access access) {
        const std::lock_guard lock(mutex_);
        KeyLock* const keyLock = find(key);
        KeyLock::Hold* const hold = keyLock ? keyLock->ownHold(access) : nullptr;
        if (!hold || --hold->depth > 0) return;

        keyLock->leave(hold->outermost);
        if (!keyLock->readers.isMarked() && !keyLock->writers.isMarked()) keys_.erase(key);
    }

    bool isMarked(void* key, Access access) {
        const std::lock_guard lock(mutex_);
        KeyLock* const keyLock = find(key);
        return keyLock && keyLock->side(access).isMarked();
    }

    bool hasQueue(void* key, Access access) {
        const std::lock_guard lock(mutex_);
        KeyLock* const keyLock = find(key);
        return keyLock && keyLock->side(access).queued > 0;
    }

    KeyLock* find(void* key) {
        const auto found = keys_.find(key);
        return found != keys_.end() ? &found->second : nullptr;
    }

    std::mutex mutex_;
    std::unordered_map<void*, KeyLock> keys_;  ///< Only those that are held or waited for.
};

}  // namespace

ICSSyncLockCenter* CSSyncLockCenterFactory::createCSSyncLockCenter() {
    return new CSSyncLockCenter;
}

ICSSyncLockCenter* CSSyncLockCenterFactory::obtainCSSyncLockCenter() {
    return obtainInstance(&ICSSyncLockCenterFactory::createCSSyncLockCenter);
}
