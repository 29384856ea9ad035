#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <qz/concurrency/ics_thread.h>

#include "concurrency/ending_thread.h"
#include "core/crash_report.h"

namespace {

class CSThread_STD final : public ICSThread, public EndingThread {
public:
    using Body = std::function<void(bool*, bool*)>;

    explicit CSThread_STD(Body body = {}) : body_(std::move(body)) {}

    CSThread_STD(ICOThreadable* threadable, bool owns)
        : threadable_(threadable), ownedThreadable_(owns ? threadable : nullptr) {
        if (threadable) body_ = [threadable](bool*, bool*) { threadable->run(); };
    }

    void start() override {
        {
            const std::lock_guard lock(starting_);
            if (body_) return void(thread_ = std::jthread([this] { enter(); }));
        }
        end();  // Nothing to run: it ends as it starts.
    }

    void startToAllowWaitFor() override {
        {
            const std::lock_guard lock(starting_);
            startedAsync_ = true;
            if (body_) return void(task_ = std::async(std::launch::async, [this] { enter(); }));
        }
        end();
    }

    void callWhenEnded(std::function<void()> ended) override {
        {
            const std::lock_guard lock(ending_);
            if (!hasEnded_) return void(whenEnded_ = std::move(ended));
        }
        ended();
    }

    void wait() override {
        if (startedAsync_) {
            task().wait();
        } else if (thread_.joinable()) {
            thread_.join();
        }
    }

    int waitFor(int milliseconds) override {
        const auto status = task().wait_for(std::chrono::milliseconds(milliseconds));
        return status == std::future_status::ready ? Finished : TimedOut;
    }

    void startAndWait() override {
        start();
        wait();
    }

    void setCancelFlag() override { change(cancel_, true, &ICOThreadable::notifyCancelFlagSet); }
    void clearCancelFlag() override { change(cancel_, false, &ICOThreadable::notifyCancelFlagCleared); }
    void setAuxiliaryFlag() override { change(auxiliary_, true, &ICOThreadable::notifyAuxiliaryFlagSet); }

private:
    void enter() {
        // A body may hand its own thread over for deletion, so the start must be complete first.
        starting_.lock();
        starting_.unlock();
        runReportingFailures([this] { body_(&cancel_, &auxiliary_); });
        end();
    }

    void end() {
        std::function<void()> ended;
        {
            const std::lock_guard lock(ending_);
            hasEnded_ = true;
            ended = std::move(whenEnded_);
        }
        if (ended) ended();
    }

    const std::future<void>& task() const {
        if (!task_.valid()) throw std::future_error(std::future_errc::no_state);
        return task_;
    }

    void change(bool& flag, bool value, void (ICOThreadable::*notify)()) {
        // Once the flag is seen, this object may be gone.
        ICOThreadable* const threadable = threadable_;
        std::atomic_ref(flag).store(value);
        if (threadable) (threadable->*notify)();
    }

    ICOThreadable* const threadable_ = nullptr;
    const std::unique_ptr<ICOThreadable> ownedThreadable_;
    Body body_;
    bool cancel_ = false;
    bool auxiliary_ = false;
    bool startedAsync_ = false;
    std::mutex starting_;
    bool hasEnded_ = false;  ///< Guarded by `ending_`, as `whenEnded_` is.
    std::function<void()> whenEnded_;
    std::mutex ending_;

    // Last, because destroying these waits for the body, which uses the rest.
    std::jthread thread_;
    std::future<void> task_;
};

}  // namespace

ICSThread* CSThreadFactory::create(std::function<void(bool*, bool*)> body) {
    return new CSThread_STD(std::move(body));
}

ICSThread* CSThreadFactory::create(std::function<void(bool*)> body) {
    if (!body) return create();
    return new CSThread_STD([run = std::move(body)](bool* cancel, bool*) { run(cancel); });
}

ICSThread* CSThreadFactory::create(ICOThreadable* threadable, bool owns) {
    return new CSThread_STD(threadable, owns);
}

ICSThread* CSThreadFactory::create(ICOThreadable* threadable) {
    return create(threadable, false);
}

ICSThread* CSThreadFactory::create() {
    return new CSThread_STD;
}
