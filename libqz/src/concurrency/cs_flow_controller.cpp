#include <atomic>
#include <cstdint>

#include <qz/concurrency/ics_flow_controller.h>

#include "core/locks.h"

namespace {

class CSFlowController final : public ICSFlowController {
public:
    using Action = std::function<void()>;

    explicit CSFlowController(QZ::ICSAppFactory* app)
        : actionMutex_(makeRecursiveMutex(app)), gate_(makeCondition(app)) {}

    void registerStartAction(Action action) override { replace(startAction_, std::move(action)); }
    void registerStopAction(Action action) override { replace(stopAction_, std::move(action)); }

    void start() override {
        paused_ = false;
        stopped_ = false;
        waiting_ = false;
        run(startAction_);
    }

    void stop() override {
        stopped_ = true;
        resume();
        run(stopAction_);
    }

    void pause() override { paused_ = true; }

    void resume() override {
        const ConditionLock gate(*gate_);
        paused_ = false;
        waiting_ = false;
        ++openings_;
        gate.broadcast();
    }

    void waitIfPaused() override {
        if (!paused_) return;
        const ConditionLock gate(*gate_);
        if (!paused_) return;

        waiting_ = true;
        gate.waitUntil([this, before = openings_] { return openings_ != before; });
    }

    bool isWaiting() override { return waiting_; }
    bool isStopped() override { return stopped_; }

private:
    void replace(Action& action, Action replacement) {
        const ScopedLock lock(*actionMutex_);
        action.swap(replacement);
    }

    Action copyOf(const Action& action) {
        const ScopedLock lock(*actionMutex_);
        return action;
    }

    void run(const Action& action) {
        if (const Action copy = copyOf(action)) copy();
    }

    const std::unique_ptr<ICSSyncLock> actionMutex_;
    Action startAction_;
    Action stopAction_;

    const std::unique_ptr<ICSSyncCondition> gate_;
    uint64_t openings_ = 0;  ///< Counted, so that a pause right after a resume holds back no earlier waiter.
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> paused_ = false;
    std::atomic<bool> waiting_ = false;
};

}  // namespace

ICSFlowController* CSFlowControllerFactory::create() {
    return new CSFlowController(app_);
}
