#include <algorithm>

#include <qz/concurrency/ics_thread_center.h>

#include "concurrency/attached_threads.h"
#include "concurrency/operation_queue.h"
#include "core/locks.h"

// A host's handles only share what they stand for. So a group may outlive its queue's handle, and a
// thread that waits on a copy of a handle is safe when another thread frees the original.

struct STThreadQueue {
    std::shared_ptr<OperationQueue> queue;
};

struct STThreadOperationGroup {
    std::shared_ptr<OperationQueue> queue;  ///< Null for a group made without one, which accepts nothing.
    std::shared_ptr<OperationGroup> group;
};

namespace {

constexpr unsigned int kDefaultQueueWorkers = 8;

using Body = QueuedOperation::Body;
using BodyWithSkip = QueuedOperation::BodyWithSkip;

// A null handle, or an operation without a body, is refused the way a stopping queue refuses.

STThreadOperation* addToQueue(OperationQueue* queue, QueuedOperation operation) {
    return queue && operation.hasBody() ? queue->add(std::move(operation)) : nullptr;
}

STThreadOperation* addToGroup(const STThreadOperationGroup* handle, QueuedOperation operation) {
    if (!handle) return nullptr;
    operation.group = handle->group.get();
    return addToQueue(handle->queue.get(), std::move(operation));
}

class CSThreadCenter final : public ICSThreadCenter {
public:
    explicit CSThreadCenter(QZ::ICSAppFactory* app)
        : app_(app), threads_(app), shutDownMutex_(makeMutex(app)), defaultQueueMutex_(makeMutex(app)) {}

    bool attach(ICSThread* thread) override { return threads_.attach(thread); }

    bool attachAndStartFunction(Body body) override {
        return threads_.attachAndStart(own(app_->obtainCSThreadFactory()->create(std::move(body))));
    }

    bool attachAndStartThreadable(ICOThreadable* threadable) override {
        return threads_.attachAndStart(own(app_->obtainCSThreadFactory()->create(threadable)));
    }

    void detach(ICSThread* thread) override { threads_.detach(thread); }

    void waitAndDeleteAttached() override {
        const ScopedLock lock(*shutDownMutex_);
        threads_.shutDown();
        drainAndFreeDefaultQueue();
    }

    void waitAndDeleteAttachedAsync(ICSThread* thread) override { threads_.deleteInBackground(thread); }

    STThreadQueue* obtainDefaultQueue() override {
        const ScopedLock lock(*defaultQueueMutex_);
        if (!defaultQueue_) defaultQueue_ = createConcurrentQueue(kDefaultQueueWorkers);
        return defaultQueue_;
    }

    STThreadQueue* createSerialQueue() override { return createConcurrentQueue(1); }

    STThreadQueue* createConcurrentQueue(unsigned int maxWorkers) override {
        return new STThreadQueue{std::make_shared<OperationQueue>(app_, std::max(maxWorkers, 1U))};
    }

    void freeQueue(STThreadQueue* handle) override {
        if (!handle) return;
        handle->queue->stop();

        const ScopedLock lock(*defaultQueueMutex_);
        if (handle == defaultQueue_) defaultQueue_ = nullptr;
        delete handle;
    }

    STThreadOperation* addOperationToQueue(STThreadQueue* handle, Body body, const std::string& name) override {
        return addToQueue(handle ? handle->queue.get() : nullptr, {.name = name, .body = std::move(body)});
    }

    void cancelOperationInQueue(STThreadQueue* handle, STThreadOperation* operation) override {
        if (handle && operation) handle->queue->cancel(operation);
    }

    void cancelAllOperationsInQueue(STThreadQueue* handle) override {
        if (handle) handle->queue->cancelAll();
    }

    void waitAllOperationsInQueue(STThreadQueue* handle) override {
        if (!handle) return;
        const auto [queue] = *handle;
        queue->waitUntilIdle();
    }

    STThreadOperationGroup* createOperationGroup(STThreadQueue* handle, bool coalesce, bool coalescePerName) override {
        return new STThreadOperationGroup{handle ? handle->queue : nullptr,
                                          std::make_shared<OperationGroup>(coalesce, coalescePerName)};
    }

    void freeOperationGroup(STThreadOperationGroup* handle) override {
        if (handle && handle->queue) handle->queue->retire(*handle->group);
        delete handle;
    }

    STThreadOperation* addOperationToGroup(STThreadOperationGroup* handle, BodyWithSkip body,
                                           const std::string& name) override {
        return addToGroup(handle, {.name = name, .body = std::move(body)});
    }

    STThreadOperation* addOperationToGroup(STThreadOperationGroup* handle, Body body,
                                           const std::string& name) override {
        return addToGroup(handle, {.name = name, .body = std::move(body)});
    }

    void cancelAllOperationsInGroup(STThreadOperationGroup* handle) override {
        if (handle && handle->queue) handle->queue->cancelAll(*handle->group);
    }

    void waitAllOperationsInGroup(STThreadOperationGroup* handle) override {
        if (!handle) return;
        const auto [queue, group] = *handle;
        if (queue) queue->waitUntilIdle(*group);
    }

private:
    STThreadQueue* existingDefaultQueue() {
        const ScopedLock lock(*defaultQueueMutex_);
        return defaultQueue_;
    }

    void drainAndFreeDefaultQueue() {
        STThreadQueue* const queue = existingDefaultQueue();
        if (!queue) return;
        waitAllOperationsInQueue(queue);
        freeQueue(queue);
    }

    QZ::ICSAppFactory* const app_;
    AttachedThreads threads_;
    const std::unique_ptr<ICSSyncLock> shutDownMutex_;
    const std::unique_ptr<ICSSyncLock> defaultQueueMutex_;
    STThreadQueue* defaultQueue_ = nullptr;
};

}  // namespace

ICSThreadCenter* CSThreadCenterFactory::create() {
    return new CSThreadCenter(app_);
}

ICSThreadCenter* CSThreadCenterFactory::obtain() {
    return obtainInstance(&ICSThreadCenterFactory::create);
}
