#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <qz/concurrency/ics_thread.h>

/// The threads that a thread center owns, and the background thread that deletes those handed over
/// as each of them ends, in whatever order. Any thread may call any operation.
class AttachedThreads {
public:
    explicit AttachedThreads(QZ::ICSAppFactory* app) : app_(app) {}

    /// Stops the deleter, and leaves the attached threads alone.
    ~AttachedThreads();

    /// Both return false once `shutDown` has begun.
    bool attach(ICSThread* thread);
    bool attachAndStart(std::unique_ptr<ICSThread> thread);

    void detach(ICSThread* thread);
    void deleteInBackground(ICSThread* thread);

    /// Cancels, waits for and deletes every thread.
    void shutDown();

private:
    /// Where ending threads leave their tickets for the deleter. Shared with them, since a thread may
    /// end after its center is gone.
    class Endings {
    public:
        void post(uint64_t ticket);
        /// Waits for tickets; none once stopped.
        std::vector<uint64_t> take();
        void stop();

    private:
        std::mutex mutex_;
        std::condition_variable posted_;
        std::vector<uint64_t> tickets_;
        bool isStopped_ = false;
    };

    using Threads = std::list<ICSThread*>;

    /// Where an attached thread stands, so that no list is searched.
    struct Place {
        Threads::iterator attached;
        std::optional<uint64_t> ticket;  ///< Once handed over.
    };

    /// A thread, and what waits for it in its place.
    struct Taken {
        std::unique_ptr<ICSThread> thread;
        /// For a thread of another factory, which cannot tell when it ends: waits for it, then posts.
        std::unique_ptr<ICSThread> waiter;

        void waitAndDelete();
    };

    void closeAndCancelAll();
    void stopDeleter();
    void runDeleter();
    void watchEnd(ICSThread* thread, Place& place);
    void waitInBackground(ICSThread* thread);
    std::optional<Taken> takeOldest();
    std::optional<Taken> takeHandedOver(uint64_t ticket);
    std::optional<Taken> takeAwaited();
    Taken forget(ICSThread* thread);

    QZ::ICSAppFactory* const app_;
    const std::shared_ptr<Endings> endings_ = std::make_shared<Endings>();

    std::recursive_mutex mutex_;  ///< Recursive, since a threadable may call back when it is cancelled.
    Threads attached_;            ///< In the order attached.
    std::unordered_map<const ICSThread*, Place> places_;
    std::unordered_map<uint64_t, ICSThread*> handedOver_;  ///< By ticket.
    /// Threads of another factory that were handed over: no longer attached, since one is waited for.
    std::unordered_map<uint64_t, Taken> awaited_;
    uint64_t nextTicket_ = 1;
    std::unique_ptr<ICSThread> deleter_;
    bool isOpen_ = true;
};
