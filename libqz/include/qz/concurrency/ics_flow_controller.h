#pragma once

#include <functional>

#include <qz/core/ics_factory.h>

class QZ_API ICSInterface {
public:
    virtual ~ICSInterface() = default;
};

/// Lets one side start, pause, resume and stop a long job, which calls `waitIfPaused` at its safe
/// points and polls `isStopped`. Any thread may call any operation; do not delete it while one waits.
class QZ_API ICSFlowController : public ICSInterface {
public:
    /// Each replaces the action before it. An action runs on the thread that calls `start` or
    /// `stop`, and may call the controller.
    virtual void registerStartAction(std::function<void()> action) = 0;
    virtual void registerStopAction(std::function<void()> action) = 0;

    /// Clears the stopped, paused and waiting flags and runs the start action. It releases no
    /// thread that is waiting already.
    virtual void start() = 0;

    /// Ends a pause, releases the waiting threads and runs the stop action.
    virtual void stop() = 0;

    virtual void pause() = 0;
    virtual void resume() = 0;

    /// While paused, blocks until the next `resume` or `stop`.
    virtual void waitIfPaused() = 0;

    virtual bool isWaiting() = 0;
    virtual bool isStopped() = 0;
};

class QZ_API ICSFlowControllerFactory : public ICSFactory {
public:
    virtual ICSFlowController* create() = 0;
};

class QZ_API CSFlowControllerFactory : public QZ::CSBoundFactory<ICSFlowControllerFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSFlowController* create() override;
};
