#include "concurrency/attached_threads.h"

#include <utility>

#include "concurrency/ending_thread.h"
#include "core/locks.h"
#include "core/own.h"

void AttachedThreads::Endings::post(uint64_t ticket) {
    {
        const std::lock_guard lock(mutex_);
        tickets_.push_back(ticket);
    }
    posted_.notify_one();
}

std::vector<uint64_t> AttachedThreads::Endings::take() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return isStopped_ || !tickets_.empty(); });
    return isStopped_ ? std::vector<uint64_t>() : std::exchange(tickets_, {});
}

void AttachedThreads::Endings::stop() {
    {
        const std::lock_guard lock(mutex_);
        isStopped_ = true;
    }
    posted_.notify_all();
}

void AttachedThreads::Taken::waitAndDelete() {
    // A waiter returns once the thread has ended: the thread must not be waited for twice at once.
    if (waiter) {
        waiter->wait();
    } else if (thread) {
        thread->wait();
    }
    waiter.reset();
    thread.reset();
}

AttachedThreads::~AttachedThreads() {
    stopDeleter();
    // Only a shut-down deletes threads. A waiter touches nothing of this object, and is left to run.
    for (auto& [ticket, taken] : awaited_) (void)taken.thread.release(), (void)taken.waiter.release();
}

bool AttachedThreads::attach(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    if (!isOpen_ || !thread) return false;
    if (!places_.contains(thread)) places_.emplace(thread, Place{attached_.insert(attached_.end(), thread), {}});
    return true;
}

bool AttachedThreads::attachAndStart(std::unique_ptr<ICSThread> thread) {
    const HeldLock lock(mutex_);  // Starting it runs the host's code for a thread of its own.
    if (!isOpen_) return false;
    thread->start();
    ICSThread* const started = thread.release();
    places_.emplace(started, Place{attached_.insert(attached_.end(), started), {}});
    return true;
}

void AttachedThreads::detach(ICSThread* thread) {
    const std::lock_guard lock(mutex_);
    (void)forget(thread).thread.release();  // The caller's again.
}

AttachedThreads::Taken AttachedThreads::forget(ICSThread* thread) {
    const auto place = places_.find(thread);
    if (place == places_.end()) return {};
    attached_.erase(place->second.attached);
    Taken taken{own(thread), nullptr};
    if (const auto ticket = place->second.ticket) handedOver_.erase(*ticket);
    places_.erase(place);
    return taken;
}

void AttachedThreads::deleteInBackground(ICSThread* thread) {
    const HeldLock lock(mutex_);  // Making the deleter or a waiter runs the host's thread factory.
    const auto place = places_.find(thread);
    if (!isOpen_ || place == places_.end() || place->second.ticket) return;

    if (!deleter_) {
        auto deleter = own(app_->obtainCSThreadFactory()->create([this](bool*) { runDeleter(); }));
        deleter->start();
        deleter_ = std::move(deleter);
    }
    watchEnd(thread, place->second);
}

/// Has the end of the thread post a ticket, which leads the deleter to it.
void AttachedThreads::watchEnd(ICSThread* thread, Place& place) {
    auto* const ending = dynamic_cast<EndingThread*>(thread);
    if (!ending) return waitInBackground(thread);

    const uint64_t ticket = nextTicket_++;
    place.ticket = ticket;
    handedOver_.emplace(ticket, thread);
    ending->callWhenEnded([endings = endings_, ticket] { endings->post(ticket); });
}

/// Only `wait` tells when a thread of another factory has ended, and only one thread may call it: so
/// the thread leaves the attached ones for a waiter of its own.
///
/// The thread is taken from the host only once its waiter runs: where no thread can be made, the
/// hand-over throws and the thread stays attached, neither deleted nor waited for. Making and starting
/// the waiter runs the host's factory, which may fault: the slot is taken only after the making, and
/// one left empty by a fault in the start is passed over.
void AttachedThreads::waitInBackground(ICSThread* thread) {
    const uint64_t ticket = nextTicket_++;
    auto waiter = own(app_->obtainCSThreadFactory()->create([thread, ticket, endings = endings_](bool*) {
        thread->wait();
        endings->post(ticket);
    }));
    const auto slot = awaited_.try_emplace(ticket).first;  // The deleter finds nothing here until it is filled.
    try {
        waiter->start();
    } catch (...) {
        awaited_.erase(slot);
        throw;
    }
    slot->second = forget(thread);
    slot->second.waiter = std::move(waiter);
}

void AttachedThreads::shutDown() {
    closeAndCancelAll();
    stopDeleter();
    // One at a time, because a body that is still running may detach another thread.
    while (auto taken = takeOldest()) taken->waitAndDelete();
    while (auto taken = takeAwaited()) taken->waitAndDelete();
}

void AttachedThreads::closeAndCancelAll() {
    const HeldLock lock(mutex_);  // Telling a thread runs the host's code.
    isOpen_ = false;
    // Over a copy, because a threadable may detach its thread when it is told.
    for (ICSThread* thread : Threads(attached_)) thread->setCancelFlag();
    for (const auto& [ticket, taken] : awaited_) {
        if (taken.thread) taken.thread->setCancelFlag();
    }
}

void AttachedThreads::stopDeleter() {
    std::unique_lock lock(mutex_);
    isOpen_ = false;
    const auto deleter = std::move(deleter_);
    lock.unlock();

    endings_->stop();
    if (deleter) deleter->wait();
}

void AttachedThreads::runDeleter() {
    for (auto tickets = endings_->take(); !tickets.empty(); tickets = endings_->take()) {
        for (const uint64_t ticket : tickets) {
            // Its body has ended: this waits only for its last steps.
            if (auto taken = takeHandedOver(ticket)) taken->waitAndDelete();
        }
    }
}

std::optional<AttachedThreads::Taken> AttachedThreads::takeHandedOver(uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    if (const auto awaited = awaited_.find(ticket); awaited != awaited_.end()) {
        Taken taken = std::move(awaited->second);
        awaited_.erase(awaited);
        return taken;
    }
    const auto found = handedOver_.find(ticket);
    if (found == handedOver_.end()) return std::nullopt;
    return forget(found->second);
}

std::optional<AttachedThreads::Taken> AttachedThreads::takeAwaited() {
    const std::lock_guard lock(mutex_);
    if (awaited_.empty()) return std::nullopt;
    return takeHandedOver(awaited_.begin()->first);
}

std::optional<AttachedThreads::Taken> AttachedThreads::takeOldest() {
    const std::lock_guard lock(mutex_);
    if (attached_.empty()) return std::nullopt;
    return forget(attached_.front());
}
