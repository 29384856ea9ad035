#pragma once

#include <functional>

/// A thread of this library's factory, which tells when its body has ended, so that nobody has to
/// block in `wait` to learn it.
class EndingThread {
public:
    /// Calls `ended` on the ending thread just after the body returned, or at once on the caller's
    /// when it has returned already. A thread that was never started has not ended: it ends once
    /// started, on the starter's thread when there is no body to run. Replaces a function given before. `ended`
    /// must not delete the thread: it is for telling another thread, which then waits for and deletes it.
    virtual void callWhenEnded(std::function<void()> ended) = 0;

protected:
    ~EndingThread() = default;
};
