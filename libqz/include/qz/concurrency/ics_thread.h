#pragma once

#include <functional>

#include <qz/core/ics_factory.h>

/// Work that a host gives a thread as an object. The notifications run on the thread that changes the flag.
class QZ_API ICOThreadable {
public:
    virtual ~ICOThreadable() = default;

    virtual void run() = 0;
    virtual void notifyCancelFlagSet() = 0;
    virtual void notifyCancelFlagCleared() = 0;
    virtual void notifyAuxiliaryFlagSet() = 0;
};

/// Runs one body on a thread of its own. Start it at most once; deleting it waits for the body.
///
/// Nothing interrupts a body: it polls the flags that it is given. Other threads write them, so
/// access them atomically, as in `std::atomic_ref(*cancel).load()`.
///
/// An exception that escapes the body, or a hardware fault in it, ends the body and is reported (see
/// `qzRegisterCallback`). After a fault the shared event logger has written what it accepted, the
/// fault's line included, and goes on logging; the body's destructors have not run: the locks that
/// it held stay locked. A host that wants the faults of its other threads installs its signal
/// handlers before the first body runs. Unloading the library puts those handlers back in place,
/// unless the host installed others over the library's: remove them before unloading.
class QZ_API ICSThread {
public:
    /// The results of `waitFor`. `Deferred` never occurs.
    enum WaitResult : int { Deferred = 0, Finished = 1, TimedOut = 2 };

    virtual ~ICSThread() = default;

    /// Does nothing without a body. Throws `std::system_error` when the system has no thread to give.
    virtual void start() = 0;

    /// The same, for a thread that `waitFor` will be called on.
    virtual void startToAllowWaitFor() = 0;

    /// Returns once the body has ended, or at once if it was never started. For one thread at a time.
    /// Throws `std::future_error` after `startToAllowWaitFor` without a body.
    virtual void wait() = 0;

    /// Returns a `WaitResult`. Throws `std::future_error` unless `startToAllowWaitFor` started a body.
    virtual int waitFor(int milliseconds) = 0;

    virtual void startAndWait() = 0;

    /// Any thread may change the flags. Nothing lowers the auxiliary one.
    virtual void setCancelFlag() = 0;
    virtual void clearCancelFlag() = 0;
    virtual void setAuxiliaryFlag() = 0;
};

class QZ_API ICSThreadFactory : public ICSFactory {
public:
    virtual ICSThread* create(std::function<void(bool* cancel, bool* auxiliary)> body) = 0;
    virtual ICSThread* create(std::function<void(bool* cancel)> body) = 0;

    /// With `owns`, deleting the thread deletes the threadable.
    virtual ICSThread* create(ICOThreadable* threadable, bool owns) = 0;

    /// The threadable stays the caller's, and must outlive the thread.
    virtual ICSThread* create(ICOThreadable* threadable) = 0;

    /// A thread without a body.
    virtual ICSThread* create() = 0;
};

class QZ_API CSThreadFactory : public ICSThreadFactory {
public:
    ICSThread* create(std::function<void(bool* cancel, bool* auxiliary)> body) override;
    ICSThread* create(std::function<void(bool* cancel)> body) override;
    ICSThread* create(ICOThreadable* threadable, bool owns) override;
    ICSThread* create(ICOThreadable* threadable) override;
    ICSThread* create() override;
};
