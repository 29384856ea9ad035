#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace test {

/// Holds back the opening of one file or folder until `act` has run: at the first opening of it for
/// which `isTime` holds, the one who opens it waits inside the system until `act` is done, and goes
/// on after it. So a change made by `act` comes between two steps of a walk, on a machine however
/// busy, and the walk never ends before it. Every other opening passes at once. Neither function may
/// open that entry itself.
class OpeningGate {
public:
    OpeningGate(
        const std::string& path, std::function<void()> act, std::function<bool()> isTime = [] { return true; })
        : act_(std::move(act)), isTime_(std::move(isTime)) {
        if (!notices_ || !stop_ ||
            fanotify_mark(notices_.get(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, path.c_str()) != 0) {
            throw std::runtime_error("cannot hold back the opening of " + path);
        }
        thread_ = std::thread([this] {
            pollfd waits[] = {{notices_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            while (true) {
                if (poll(waits, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if ((waits[1].revents & POLLIN) != 0) return;
                alignas(fanotify_event_metadata) char buffer[4096];
                const ssize_t length = read(notices_.get(), buffer, sizeof buffer);
                if (length <= 0) continue;
                auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
                for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                    if (!hasActed_ && isTime_()) {
                        act_();
                        hasActed_ = true;
                    }
                    const fanotify_response answer = {event->fd, FAN_ALLOW};
                    static_cast<void>(write(notices_.get(), &answer, sizeof answer));
                    if (event->fd >= 0) close(event->fd);
                }
            }
        });
    }
    /// Whoever still waits goes on when the notices close.
    ~OpeningGate() {
        const uint64_t one = 1;
        static_cast<void>(write(stop_.get(), &one, sizeof one));
        thread_.join();
    }
    OpeningGate(const OpeningGate&) = delete;
    OpeningGate& operator=(const OpeningGate&) = delete;

    /// Whether `act` ran; asked once the walk has returned, which it cannot before `act` is done.
    bool hasActed() const { return hasActed_; }

private:
    struct Descriptor {
        explicit Descriptor(int descriptor) : value(descriptor) {}
        ~Descriptor() {
            if (value >= 0) close(value);
        }
        explicit operator bool() const { return value >= 0; }
        int get() const { return value; }
        int value;
    };

    Descriptor notices_{fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC)};
    Descriptor stop_{eventfd(0, EFD_CLOEXEC)};
    std::function<void()> act_;
    std::function<bool()> isTime_;
    std::atomic<bool> hasActed_ = false;
    std::thread thread_;
};

}  // namespace test
