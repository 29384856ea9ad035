#pragma once

#include <functional>
#include <string>

#include <qz/concurrency/ics_thread.h>

/// A pool of workers with the operations that wait for them. It lives until `freeQueue`.
struct STThreadQueue;

/// Stands for a function added to a queue, until it has run. No later operation gets the same
/// handle, so one kept after its operation finished is ignored. It must not be dereferenced.
struct STThreadOperation;

/// Operations of one queue that run one at a time, in the order added. It lives until `freeOperationGroup`.
struct STThreadOperationGroup;

/// Owns background work: attached threads, and queues of short operations.
///
/// A null queue, group or operation is ignored: nothing happens, and what returns an operation
/// returns null.
///
/// Any thread may call any operation, but a body must not wait for, or free, what it is running in.
/// Bodies access their flags atomically, as in `std::atomic_ref(*cancel).load()`. An operation that
/// throws or faults is reported as a thread's body is, and its queue goes on.
///
/// Call `waitAndDeleteAttached` before deleting a center: deleting it stops no attached thread and no queue.
class QZ_API ICSThreadCenter {
public:
    virtual ~ICSThreadCenter() = default;

    /// Takes ownership of the thread; returns false, and does not, once shut-down has begun.
    /// Where a shut-down may run at the same time, start the thread before attaching it.
    virtual bool attach(ICSThread* thread) = 0;

    /// Starts and attaches a new thread in one step. Once shut-down has begun, runs nothing and returns false.
    virtual bool attachAndStartFunction(std::function<void(bool* cancel)> body) = 0;

    /// The same for a threadable, which stays the caller's and must live until shut-down.
    virtual bool attachAndStartThreadable(ICOThreadable* threadable) = 0;

    /// Gives an attached thread back to the caller, without stopping it.
    virtual void detach(ICSThread* thread) = 0;

    /// Shuts down: cancels, waits for and deletes every attached thread, then lets the default queue
    /// finish its operations and frees it. No thread can be attached afterwards.
    virtual void waitAndDeleteAttached() = 0;

    /// Has an attached thread deleted in the background once its body has ended, whatever the threads
    /// handed over before it do. Ignores any other thread. Until it ends, a thread of this library's
    /// factory stays attached: shut-down cancels it, and `detach` gives it back. One that was never
    /// started has not ended: it waits to be started and to end, or for shut-down; it may be started,
    /// but not waited for, since it may be gone as soon as its body returns. A thread of another
    /// factory, which only `wait` can tell has ended, is the center's from here on, and is waited for
    /// on a thread of the library's own. Where the system can make no thread for this, throws
    /// `std::system_error`, and the thread stays attached and running, for shut-down to delete.
    virtual void waitAndDeleteAttachedAsync(ICSThread* thread) = 0;

    /// A concurrent queue of 8 workers, which belongs to the center.
    virtual STThreadQueue* obtainDefaultQueue() = 0;

    virtual STThreadQueue* createSerialQueue() = 0;

    /// Each added operation starts a worker until there are `maxWorkers`, which counts as at least 1.
    virtual STThreadQueue* createConcurrentQueue(unsigned int maxWorkers) = 0;

    /// Waits for the running operations, deletes the pending ones unrun, and releases whoever waits
    /// for them. The queue's groups must still be freed, before or after.
    virtual void freeQueue(STThreadQueue* queue) = 0;

    /// Returns null, and never runs the body, when the queue is being freed or the body is empty.
    virtual STThreadOperation* addOperationToQueue(STThreadQueue* queue, std::function<void(bool* cancel)> body,
                                                   const std::string& name) = 0;

    /// Cancelling only raises the flag: the operation still runs. One that has finished is ignored.
    virtual void cancelOperationInQueue(STThreadQueue* queue, STThreadOperation* operation) = 0;
    virtual void cancelAllOperationsInQueue(STThreadQueue* queue) = 0;

    /// Returns once no operation is pending or running.
    virtual void waitAllOperationsInQueue(STThreadQueue* queue) = 0;

    /// With `coalesce`, a new operation marks those pending before it as skipped, except the oldest
    /// while none of the group is running. With `coalescePerName` too, it marks those of its own
    /// name, always except the oldest.
    virtual STThreadOperationGroup* createOperationGroup(STThreadQueue* queue, bool coalesce, bool coalescePerName) = 0;

    /// Refuses further operations, and waits for those that the group has.
    virtual void freeOperationGroup(STThreadOperationGroup* group) = 0;

    /// This body is called even when skipped. Returns null when the group or its queue is being
    /// freed, or the body is empty.
    virtual STThreadOperation* addOperationToGroup(STThreadOperationGroup* group,
                                                   std::function<void(bool* cancel, bool* skip)> body,
                                                   const std::string& name) = 0;

    /// The same for a body that is not called when skipped.
    virtual STThreadOperation* addOperationToGroup(STThreadOperationGroup* group,
                                                   std::function<void(bool* cancel)> body, const std::string& name) = 0;

    virtual void cancelAllOperationsInGroup(STThreadOperationGroup* group) = 0;
    virtual void waitAllOperationsInGroup(STThreadOperationGroup* group) = 0;
};

class QZ_API ICSThreadCenterFactory : public ICSFactory {
public:
    virtual ICSThreadCenter* create() = 0;
    virtual ICSThreadCenter* obtain() = 0;
};

class QZ_API CSThreadCenterFactory : public QZ::CSSingleInstanceFactory<ICSThreadCenterFactory, ICSThreadCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSThreadCenter* create() override;
    ICSThreadCenter* obtain() override;
};
