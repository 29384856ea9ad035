#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <qz/core/ics_sync_condition.h>

namespace {

class CSSyncCondition_STD final : public ICSSyncCondition {
public:
    explicit CSSyncCondition_STD(bool plain) : plain_(plain) {}

    // The recursive mutex counts the keys itself, so a key need only be told from an empty one.
    COSyncConditionKey lock() override {
        keyMutex_.lock();
        COSyncConditionKey key;
        key.setKeyPtr(&keyMutex_);
        return key;
    }

    void unlock(COSyncConditionKey key) override {
        if (key.getKeyPtr()) keyMutex_.unlock();
    }

    void setState(COSyncConditionKey, bool state) override { state_ = state; }

    void signal() override {
        const std::lock_guard lock(keyMutex_);
        signalled_ = true;
        changed_.notify_one();
    }

    void broadcast() override {
        const std::lock_guard lock(keyMutex_);
        broadcasted_ = true;
        changed_.notify_all();
    }

    void wait(COSyncConditionKey) override {
        if (plain_) return changed_.wait(keyMutex_);

        ++waiterCount_;
        changed_.wait(keyMutex_, [&] { return state_; });
        leave();
    }

    bool waitFor(COSyncConditionKey, int milliseconds) override {
        const std::chrono::milliseconds timeout(std::max(milliseconds, 0));
        if (plain_) return changed_.wait_for(keyMutex_, timeout) == std::cv_status::no_timeout && milliseconds > 0;

        ++waiterCount_;
        const bool passed = changed_.wait_for(keyMutex_, timeout, [&] { return state_; });
        leave();
        return passed;
    }

private:
    /// Resets an event: after a signal behind the first waiter, after a broadcast behind the last.
    void leave() {
        --waiterCount_;
        if (!broadcasted_) {
            if (signalled_) state_ = false;
            signalled_ = false;
        }
        if (waiterCount_ == 0) state_ = broadcasted_ = false;
    }

    const bool plain_;
    std::recursive_mutex keyMutex_;
    std::condition_variable_any changed_;
    int waiterCount_ = 0;
    bool state_ = false;
    bool signalled_ = false;
    bool broadcasted_ = false;
};

}  // namespace

ICSSyncCondition* CSSyncConditionFactory::create(bool plain) {
    return new CSSyncCondition_STD(plain);
}
