#include <condition_variable>
#include <mutex>

#include <qz/core/ics_sync_lock.h>

namespace {

template <class Mutex>
class StandardMutex final : public ICSSyncLock {
public:
    void* nativeHandle() override { return &mutex_; }
    void lock(std::source_location) override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    Mutex mutex_;
};

using CSSyncMutex_STD = StandardMutex<std::mutex>;
using CSSyncRecursiveMutex_STD = StandardMutex<std::recursive_mutex>;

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
