#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <qz/core/ics_sync_lock.h>

namespace {

class CSSyncMutex_STD final : public ICSSyncLock {
public:
    void* nativeHandle() override { return &mutex_; }

    void lock(std::source_location) override {
        // Relaxed is enough: a thread can find its own id here only if it stored it.
        const auto caller = std::this_thread::get_id();
        if (holder_.load(std::memory_order_relaxed) == caller) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        mutex_.lock();
        holder_.store(caller, std::memory_order_relaxed);
    }

    void unlock() override {
        holder_.store({}, std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> holder_;
};

class CSSyncRecursiveMutex_STD final : public ICSSyncLock {
public:
    void* nativeHandle() override { return &mutex_; }
    void lock(std::source_location) override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class CSSyncSemaphore_STD final : public ICSSyncLock {
public:
    CSSyncSemaphore_STD(unsigned int count, unsigned int maximum)
        : maximum_(maximum), count_(std::min(count, maximum)) {}

    void* nativeHandle() override { return &mutex_; }

    void lock(std::source_location) override {
        std::unique_lock lock(mutex_);
        permitFreed_.wait(lock, [&] { return count_ > 0; });
        --count_;
    }

    void unlock() override {
        const std::lock_guard lock(mutex_);
        if (count_ == maximum_) return;
        ++count_;
        permitFreed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable permitFreed_;
    const unsigned int maximum_;
    unsigned int count_;
};

}  // namespace

ICSSyncLock* CSSyncLockFactory::createCSSyncMutex() {
    return new CSSyncMutex_STD;
}

ICSSyncLock* CSSyncLockFactory::createCSSyncRecursiveMutex() {
    return new CSSyncRecursiveMutex_STD;
}

ICSSyncLock* CSSyncLockFactory::createCSSyncSemaphore(unsigned int count, unsigned int maximum) {
    return new CSSyncSemaphore_STD(count, maximum);
}

ICSSyncLock* CSSyncLockFactory::createCSSyncSemaphore(unsigned int maximum) {
    return new CSSyncSemaphore_STD(maximum, maximum);
}

void COLockDetector::trackLock(void*, const std::source_location&) {}
void COLockDetector::untrackLock(void*) {}
void COLockDetector::runDetection() {}
void COLockDetector::finalizeAndCheckReport() {}

COLockDetector* qzObtainLockDetector() {
    return nullptr;
}
