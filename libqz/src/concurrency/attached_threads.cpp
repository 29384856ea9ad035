#include "concurrency/attached_threads.h"

#include <algorithm>

#include "core/own.h"

AttachedThreads::~AttachedThreads() {
    stopDeleter();
}

bool AttachedThreads::attach(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    if (!isOpen_ || !thread) return false;
    if (std::ranges::count(attached_, thread) == 0) attached_.push_back(thread);
    return true;
}

bool AttachedThreads::attachAndStart(std::unique_ptr<ICSThread> thread) {
    const std::lock_guard lock(mutex_);
    if (!isOpen_) return false;
    thread->start();
    attached_.push_back(thread.release());
    return true;
}

void AttachedThreads::detach(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    std::erase(attached_, thread);
    std::erase(handedOver_, thread);
}

void AttachedThreads::deleteInBackground(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    if (!isOpen_ || std::ranges::count(attached_, thread) == 0) return;

    if (!deleter_) {
        auto deleter = own(app_->obtainCSThreadFactory()->create([this](bool*) { runDeleter(); }));
        deleter->start();
        deleter_ = std::move(deleter);
    }
    handedOver_.push_back(thread);
    deleterHasWork_.notify_one();
}

void AttachedThreads::shutDown() {
    closeAndCancelAll();
    stopDeleter();
    // One at a time, because a body that is still running may detach another thread.
    while (const auto thread = takeOldest()) thread->wait();
}

void AttachedThreads::closeAndCancelAll() {
    const std::lock_guard lock(mutex_);
    isOpen_ = false;
    if (awaitedByDeleter_) awaitedByDeleter_->setCancelFlag();
    // Over a copy, because a threadable may detach its thread when it is told.
    for (ICSThread* thread : std::deque(attached_)) thread->setCancelFlag();
}

void AttachedThreads::stopDeleter() {
    std::unique_lock lock(mutex_);
    isOpen_ = false;
    const auto deleter = std::move(deleter_);
    lock.unlock();

    deleterHasWork_.notify_one();
    if (deleter) deleter->wait();
}

void AttachedThreads::runDeleter() {
    while (true) {
        std::unique_lock lock(mutex_);
        deleterHasWork_.wait(lock, [&] { return !isOpen_ || !handedOver_.empty(); });
        if (!isOpen_) return;

        const auto thread = own(handedOver_.front());
        detach(thread.get());
        awaitedByDeleter_ = thread.get();
        lock.unlock();

        thread->wait();

        const std::lock_guard relock(mutex_);
        awaitedByDeleter_ = nullptr;
    }
}

std::unique_ptr<ICSThread> AttachedThreads::takeOldest() {
    const std::lock_guard lock(mutex_);
    if (attached_.empty()) return nullptr;
    auto thread = own(attached_.front());
    attached_.pop_front();
    return thread;
}
