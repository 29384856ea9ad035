#include "concurrency/operation_queue.h"

#include <atomic>
#include <utility>

#include "core/crash_report.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/own.h"

namespace {

constexpr int kPatienceMilliseconds = 60'000;

void setFlag(bool& flag) {
    std::atomic_ref(flag).store(true);
}

/// Also releases what the body captured: outside the queue's lock, and before any waiter goes on.
void run(QueuedOperation& operation) {
    runReportingFailures([&] {
        if (const auto* bodyWithSkip = std::get_if<QueuedOperation::BodyWithSkip>(&operation.body)) {
            (*bodyWithSkip)(&operation.cancel, &operation.skip);
        } else if (!std::atomic_ref(operation.skip).load()) {
            std::get<QueuedOperation::Body>(operation.body)(&operation.cancel);
        }
    });
    operation.body = {};
}

}  // namespace

void OperationGroup::add(QueuedOperation* operation) {
    if (QueuedOperation* superseded = supersede(operation)) setFlag(superseded->skip);
    pending_.push_back(operation);
}

// Only the newest so far can need a mark: those before it got theirs when their successors came.
QueuedOperation* OperationGroup::supersede(QueuedOperation* newcomer) {
    if (!coalesce_) return nullptr;
    if (!coalescePerName_) return pending_.size() >= (running_ ? 1 : 2) ? pending_.back() : nullptr;

    Namesakes& namesakes = pendingByName_[newcomer->name];
    QueuedOperation* previous = std::exchange(namesakes.newest, newcomer);
    return ++namesakes.count >= 3 ? previous : nullptr;
}

QueuedOperation* OperationGroup::advance() {
    running_ = nullptr;
    if (pending_.empty()) return nullptr;

    running_ = pending_.front();
    pending_.pop_front();
    const auto namesakes = pendingByName_.find(running_->name);
    if (namesakes != pendingByName_.end() && --namesakes->second.count == 0) pendingByName_.erase(namesakes);
    return running_;
}

void OperationGroup::cancelAll() {
    if (running_) setFlag(running_->cancel);
    for (QueuedOperation* operation : pending_) setFlag(operation->cancel);
}

STThreadOperation* OperationQueue::add(QueuedOperation operation) {
    // Shared by every queue, so that a handle given to the wrong queue designates nothing there either.
    static std::atomic<QueuedOperation::Number> lastNumber = 0;

    Operations newcomer;
    QueuedOperation* const added = &newcomer.emplace_back(std::move(operation));
    added->position = newcomer.begin();
    OperationGroup* const group = added->group;

    const HeldLock lock(mutex_);  // A new worker is made by the host's thread factory.
    if (state_ != State::Open || (group && group->isClosed())) return nullptr;
    if (workers_.size() < maxWorkers_) startWorker();
    added->number = ++lastNumber;

    live_.splice(live_.end(), newcomer);
    if (!group || group->isIdle()) {
        ready_.push_back(added);
        workArrived_.notify_one();
    }
    if (group) group->add(added);
    return added->handle();
}

void OperationQueue::cancel(const STThreadOperation* handle) {
    const std::lock_guard lock(mutex_);
    if (QueuedOperation* const operation = findLive(QueuedOperation::numberOf(handle))) setFlag(operation->cancel);
}

QueuedOperation* OperationQueue::findLive(QueuedOperation::Number number) {
    for (auto newest = live_.rbegin(); newest != live_.rend() && !newest->isIndexed; ++newest) {
        liveIndex_.emplace(newest->number, &*newest);
        newest->isIndexed = true;
    }
    const auto found = liveIndex_.find(number);
    return found == liveIndex_.end() ? nullptr : found->second;
}

void OperationQueue::cancelAll() {
    const std::lock_guard lock(mutex_);
    for (QueuedOperation& operation : live_) setFlag(operation.cancel);
}

void OperationQueue::cancelAll(OperationGroup& group) {
    const std::lock_guard lock(mutex_);
    if (!isDone(group)) group.cancelAll();
}

void OperationQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    becameIdle_.wait(lock, [&] { return live_.empty(); });
}

void OperationQueue::waitUntilIdle(const OperationGroup& group) {
    std::unique_lock lock(mutex_);
    becameIdle_.wait(lock, [&] { return isDone(group); });
}

void OperationQueue::retire(OperationGroup& group) {
    std::unique_lock lock(mutex_);
    group.close();
    if (becameIdle_.wait_for(lock, std::chrono::milliseconds(kPatienceMilliseconds), [&] { return isDone(group); })) {
        return;
    }
    lock.unlock();

    logNormal("thread_center:_wait_all_operations_in_group:wait timeout");
    waitUntilIdle(group);
    logNormal("thread_center:_wait_all_operations_in_group:waited once and done");
}

void OperationQueue::stop() {
    {
        const std::lock_guard lock(mutex_);
        state_ = State::Stopping;
        workArrived_.notify_all();
    }
    for (const auto& worker : workers_) awaitWorker(*worker);
    workers_.clear();

    // Declared before the lock, so that what the bodies captured is destroyed outside it.
    Operations neverRun;
    const std::lock_guard lock(mutex_);
    neverRun.swap(live_);
    liveIndex_.clear();
    state_ = State::Stopped;
    becameIdle_.notify_all();
}

void OperationQueue::awaitWorker(ICSThread& worker) const {
    if (worker.waitFor(kPatienceMilliseconds) == ICSThread::Finished) return;

    logNormal("thread_center:free_queue:wait timeout:" + std::to_string(maxWorkers_) + ":" +
              std::to_string(workers_.size()));
    worker.wait();
    logNormal("thread_center:free_queue:waited once and done");
}

void OperationQueue::startWorker() {
    auto worker = own(app_->obtainCSThreadFactory()->create([this](bool*) { runWorker(); }));
    worker->startToAllowWaitFor();
    workers_.push_back(std::move(worker));
}

void OperationQueue::runWorker() {
    Operations finished;
    std::unique_lock lock(mutex_);
    QueuedOperation* operation = nullptr;
    while (true) {
        workArrived_.wait(lock, [&] { return operation || !ready_.empty() || state_ != State::Open; });
        if (state_ != State::Open) return;
        if (!operation) operation = takeNext();

        lock.unlock();
        finished.clear();
        run(*operation);
        lock.lock();

        operation = finish(operation, finished);
    }
}

QueuedOperation* OperationQueue::takeNext() {
    QueuedOperation* const next = ready_.front();
    ready_.pop_front();
    return next->group ? next->group->advance() : next;
}

/// Moves an operation that has run to `finished`, and returns the next of its group, if there is one.
QueuedOperation* OperationQueue::finish(QueuedOperation* operation, Operations& finished) {
    OperationGroup* const group = operation->group;
    if (operation->isIndexed) liveIndex_.erase(operation->number);
    finished.splice(finished.end(), live_, operation->position);

    QueuedOperation* const next = group ? group->advance() : nullptr;
    if (live_.empty() || (group && !next)) becameIdle_.notify_all();
    return next;
}
