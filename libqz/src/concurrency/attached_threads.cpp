#include "concurrency/attached_threads.h"

#include "core/own.h"

AttachedThreads::~AttachedThreads() {
    stopDeleter();
}

bool AttachedThreads::attach(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    if (!isOpen_ || !thread) return false;
    if (!places_.contains(thread)) places_.emplace(thread, Place{attached_.insert(attached_.end(), thread), {}});
    return true;
}

bool AttachedThreads::attachAndStart(std::unique_ptr<ICSThread> thread) {
    const std::lock_guard lock(mutex_);
    if (!isOpen_) return false;
    thread->start();
    ICSThread* const started = thread.release();
    places_.emplace(started, Place{attached_.insert(attached_.end(), started), {}});
    return true;
}

void AttachedThreads::detach(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    forget(thread);
}

void AttachedThreads::forget(ICSThread* thread) {
    const auto place = places_.find(thread);
    if (place == places_.end()) return;
    attached_.erase(place->second.attached);
    if (place->second.handedOver) handedOver_.erase(*place->second.handedOver);
    places_.erase(place);
}

void AttachedThreads::deleteInBackground(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    const auto place = places_.find(thread);
    if (!isOpen_ || place == places_.end() || place->second.handedOver) return;

    if (!deleter_) {
        auto deleter = own(app_->obtainCSThreadFactory()->create([this](bool*) { runDeleter(); }));
        deleter->start();
        deleter_ = std::move(deleter);
    }
    place->second.handedOver = handedOver_.insert(handedOver_.end(), thread);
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
    for (ICSThread* thread : Threads(attached_)) thread->setCancelFlag();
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
    forget(thread.get());
    return thread;
}
