#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <qz/concurrency/ics_thread_center.h>

class OperationGroup;

/// What a host's `STThreadOperation*` stands for. The handle is the operation's number, which no other
/// operation of the process ever gets, so a handle outlives its operation without designating another.
struct QueuedOperation {
    using Body = std::function<void(bool*)>;
    using BodyWithSkip = std::function<void(bool*, bool*)>;
    using Number = uintptr_t;

    static_assert(sizeof(Number) >= sizeof(uint64_t), "the numbers of operations must never wrap around");

    STThreadOperation* handle() const { return reinterpret_cast<STThreadOperation*>(number); }
    static Number numberOf(const STThreadOperation* handle) { return reinterpret_cast<Number>(handle); }

    /// Whether a body is set, in one or the other form.
    bool hasBody() const {
        return std::visit([](const auto& function) { return static_cast<bool>(function); }, body);
    }

    std::string name;
    OperationGroup* group = nullptr;
    std::variant<Body, BodyWithSkip> body;
    Number number = 0;  ///< Given when the queue accepts it; never 0.
    bool cancel = false;
    bool skip = false;
    bool isIndexed = false;
    std::list<QueuedOperation>::iterator position{};  ///< Among its queue's live operations.
};

/// The order and the coalescing of one group's operations. Its queue's mutex guards it.
class OperationGroup {
public:
    OperationGroup(bool coalesce, bool coalescePerName) : coalesce_(coalesce), coalescePerName_(coalescePerName) {}

    /// Appends an operation, and marks the one that it supersedes as skipped.
    void add(QueuedOperation* operation);

    /// Makes the oldest pending operation the running one, and returns it; null when none is left.
    QueuedOperation* advance();

    void cancelAll();
    bool isIdle() const { return !running_ && pending_.empty(); }

    void close() { isClosed_ = true; }
    bool isClosed() const { return isClosed_; }

private:
    struct Namesakes {
        size_t count = 0;
        QueuedOperation* newest = nullptr;
    };

    QueuedOperation* supersede(QueuedOperation* newcomer);

    const bool coalesce_;
    const bool coalescePerName_;
    bool isClosed_ = false;
    QueuedOperation* running_ = nullptr;
    std::deque<QueuedOperation*> pending_;
    std::unordered_map<std::string, Namesakes> pendingByName_;  ///< Kept only to coalesce per name.
};

/// Runs operations on up to `maxWorkers` threads. Any thread may call any operation.
class OperationQueue {
public:
    OperationQueue(QZ::ICSAppFactory* app, size_t maxWorkers) : app_(app), maxWorkers_(maxWorkers) {}

    /// Returns the operation's handle; null when the queue is stopping or the operation's group is closed.
    STThreadOperation* add(QueuedOperation operation);

    /// Ignores a handle of an operation that has finished, or that is not this queue's.
    void cancel(const STThreadOperation* handle);
    void cancelAll();
    void cancelAll(OperationGroup& group);

    void waitUntilIdle();
    void waitUntilIdle(const OperationGroup& group);

    /// Closes the group and waits until the queue no longer uses it.
    void retire(OperationGroup& group);

    /// Waits for the running operations and deletes the pending ones. Call it once, before destruction.
    void stop();

private:
    enum class State { Open, Stopping, Stopped };

    /// A list, so that an operation is allocated and freed outside the lock and only spliced under it.
    using Operations = std::list<QueuedOperation>;

    void startWorker();
    void runWorker();
    QueuedOperation* takeNext();
    QueuedOperation* finish(QueuedOperation* operation, Operations& finished);
    QueuedOperation* findLive(QueuedOperation::Number number);
    void awaitWorker(ICSThread& worker) const;
    bool isDone(const OperationGroup& group) const { return state_ == State::Stopped || group.isIdle(); }

    QZ::ICSAppFactory* const app_;
    const size_t maxWorkers_;

    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable becameIdle_;  ///< The queue did, or one of its groups.
    State state_ = State::Open;
    Operations live_;
    /// The live operations by number. Filled by `findLive`, so that only cancelling pays for it.
    std::unordered_map<QueuedOperation::Number, QueuedOperation*> liveIndex_;

    /// What waits for a worker. Of a group, only the operation that ended its idleness is here: the
    /// worker that takes it stays with the group until that is idle again.
    std::deque<QueuedOperation*> ready_;
    std::vector<std::unique_ptr<ICSThread>> workers_;
};
