#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <qz/concurrency/ics_thread.h>

/// The threads that a thread center owns, and the background thread that deletes those handed over.
/// Any thread may call any operation.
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
    void closeAndCancelAll();
    void stopDeleter();
    void runDeleter();
    std::unique_ptr<ICSThread> takeOldest();
    void forget(ICSThread* thread);

    using Threads = std::list<ICSThread*>;

    /// Where an attached thread stands in the lists below, so that none of them is searched.
    struct Place {
        Threads::iterator attached;
        std::optional<Threads::iterator> handedOver;
    };

    QZ::ICSAppFactory* const app_;

    std::recursive_mutex mutex_;  ///< Recursive, since a threadable may call back when it is cancelled.
    std::condition_variable_any deleterHasWork_;
    Threads attached_;    ///< In the order attached.
    Threads handedOver_;  ///< Those of `attached_` that the deleter has yet to take, in the order handed over.
    std::unordered_map<const ICSThread*, Place> places_;
    ICSThread* awaitedByDeleter_ = nullptr;
    std::unique_ptr<ICSThread> deleter_;
    bool isOpen_ = true;
};
