#include "time/network_time.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <qz/concurrency/ics_thread_center.h>
#include <qz/sockets/ics_socket_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "settings.h"
#include "time/cs_date_time_service.h"
#include "time/sntp.h"

namespace {

using namespace QZ::Socket;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kTimePort = 123;
/// Room for the largest datagram there is: one larger than the buffer would be an error, and a stranger
/// could end a server's turn with it. A reply needs only its first 48 bytes.
constexpr int32_t kLargestDatagram = 65'535;
/// How soon a worker notices the thread's own cancel flag, which wakes nothing; its caller wakes it.
constexpr std::chrono::milliseconds kCancelPoll{50};

/// The system clock in 100-nanosecond ticks since 1970.
int64_t systemTicks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, QZ::DateTimeService::kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// How a caller that gives up stops its worker at once, rather than at the worker's next look at a flag:
/// it wakes whatever the worker is waiting on. The thread center's shut-down, which only sets the thread's
/// flag, is still seen within `kCancelPoll`.
class Cancellation {
public:
    bool isCancelled() const { return isCancelled_; }

    /// Runs `wait` with `wake` as the way to end it should the caller give up meanwhile. `wake` must make
    /// `wait` return even when it runs before `wait` has begun to wait, such as by notifying under the
    /// lock in which `wait` tests `isCancelled`.
    template <class Wait>
    auto whileWakeable(std::function<void()> wake, Wait wait) {
        setWake(std::move(wake));
        auto result = wait();
        // Once this returns, the caller no longer touches what `wake` named.
        setWake(nullptr);
        return result;
    }

    void cancel() {
        const std::lock_guard lock(mutex_);
        isCancelled_ = true;
        if (wake_) wake_();
    }

private:
    void setWake(std::function<void()> wake) {
        const std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    std::mutex mutex_;
    std::atomic<bool> isCancelled_ = false;
    std::function<void()> wake_;
};

/// The caller's cancellation or the thread's own flag.
struct Cancelled {
    Cancellation& byCaller;
    std::atomic_ref<bool> byThread;

    explicit operator bool() const { return byCaller.isCancelled() || byThread; }
};

/// The lookups under way in the process. Never destroyed, since a lookup's thread may outlive the statics.
class LookupSlots {
public:
    static LookupSlots& instance() {
        static auto* const slots = new LookupSlots;
        return *slots;
    }

    /// Whether a slot was taken before the caller gave up.
    bool take(Cancelled isCancelled) {
        const auto wake = [this] {
            const std::lock_guard lock(mutex_);
            freed_.notify_all();
        };
        return isCancelled.byCaller.whileWakeable(wake, [&] {
            std::unique_lock lock(mutex_);
            // The thread's own flag wakes nobody, so it is looked at now and then.
            while (inUse_ == kLookupsAtOnce && !isCancelled) freed_.wait_for(lock, kCancelPoll);
            if (isCancelled) return false;
            ++inUse_;
            return true;
        });
    }

    void give() {
        const std::lock_guard lock(mutex_);
        --inUse_;
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t inUse_ = 0;
};

/// The socket work of one request, all on the worker's thread.
class Exchange {
public:
    Exchange(QZ::ICSAppFactory* app, NameLookup lookUp)
        : app_(app),
          lookUp_(std::move(lookUp)),
          sockets_(own(app->obtainCSSocketServiceFactory()->create())),
          isInitialized_(succeeded(app, sockets_->initialize())) {}

    ~Exchange() {
        ignoreError(app_, sockets_->freeSocket(socket_));
        if (isInitialized_) ignoreError(app_, sockets_->finalize());
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    int64_t run(const std::vector<TimeServerEndpoint>& servers, std::chrono::milliseconds waitPerAddress,
                Cancelled isCancelled) {
        if (!isInitialized_ ||
            !succeeded(app_, sockets_->createSocket(SocketType::UDP, AddressFamily::IPv4, &socket_))) {
            return 0;
        }
        for (const TimeServerEndpoint& server : servers) {
            for (const std::string& address : resolve(server.host, isCancelled)) {
                if (isCancelled) return 0;
                if (const auto time = ask(address, server.port, waitPerAddress, isCancelled)) return *time;
            }
        }
        return 0;
    }

private:
    /// The distinct IPv4 addresses of a name, in the resolver's order; none once the caller gives up.
    std::vector<std::string> resolve(const std::string& host, Cancelled isCancelled) {
        const auto found = host.empty() ? std::nullopt : lookUpUnlessCancelled(host, isCancelled);
        std::vector<std::string> addresses;
        for (const auto& [address, isIPv6] : found.value_or(std::vector<platform::HostAddress>())) {
            if (!isIPv6 && std::ranges::find(addresses, address) == addresses.end()) addresses.push_back(address);
            if (addresses.size() == kAddressesAskedPerName) break;
        }
        return addresses;
    }

    /// A lookup cannot be interrupted, so it runs on a thread of its own that touches nothing of the
    /// caller's, and ends when the resolver does; a worker whose caller has given up does not wait for it,
    /// nor for one of the few slots of such threads.
    std::optional<std::vector<platform::HostAddress>> lookUpUnlessCancelled(const std::string& host,
                                                                            Cancelled isCancelled) {
        struct Lookup {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<std::optional<std::vector<platform::HostAddress>>> result;
        };
        if (!LookupSlots::instance().take(isCancelled)) return std::nullopt;
        const auto lookup = std::make_shared<Lookup>();
        std::thread([lookup, host, lookUp = lookUp_] {
            auto found = lookUp(host);
            LookupSlots::instance().give();
            const std::lock_guard lock(lookup->mutex);
            lookup->result = std::move(found);
            lookup->done.notify_all();
        }).detach();

        const auto wake = [&lookup = *lookup] {
            const std::lock_guard lock(lookup.mutex);
            lookup.done.notify_all();
        };
        return isCancelled.byCaller.whileWakeable(wake, [&] {
            std::unique_lock lock(lookup->mutex);
            while (!lookup->result && !isCancelled) lookup->done.wait_for(lock, kCancelPoll);
            return lookup->result ? std::move(*lookup->result) : std::nullopt;
        });
    }

    /// One address's turn: the time it answers, or nothing once it is silent too long or answers wrongly.
    /// Datagrams from anybody else are not answers and are passed over.
    std::optional<int64_t> ask(const std::string& address, uint16_t port, std::chrono::milliseconds limit,
                               Cancelled isCancelled) {
        const sntp::Timestamp transmit = sntp::timestampOf(systemTicks());
        const auto packet = sntp::request(transmit);
        const COBuffer request(packet.data(), packet.size());
        if (!succeeded(app_, sockets_->sendDatagramTo(socket_, address, port, &request))) return std::nullopt;

        const Clock::time_point deadline = Clock::now() + limit;
        for (Clock::time_point now = Clock::now(); now < deadline && !isCancelled; now = Clock::now()) {
            const auto slice = std::min(kCancelPoll, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            bool isReady = false;
            // Closing the socket ends the wait; a wait that begins after that fails at once.
            const auto wake = [this] { ignoreError(app_, sockets_->closeSocket(socket_)); };
            const int error = isCancelled.byCaller.whileWakeable(wake, [&] {
                return sockets_->selectSocket(socket_, true, false, false, static_cast<int32_t>(slice.count()),
                                              isReady);
            });
            if (!succeeded(app_, error)) return std::nullopt;
            if (!isReady) continue;

            COBinaryBuffer reply;
            std::string sender;
            int32_t senderPort = 0;
            if (!succeeded(app_,
                           sockets_->receiveDatagramFrom(socket_, kLargestDatagram, &reply, sender, senderPort))) {
                return std::nullopt;
            }
            if (sender == address && senderPort == port) return sntp::readReply(reply.view(), transmit);
        }
        return std::nullopt;
    }

    QZ::ICSAppFactory* const app_;
    const NameLookup lookUp_;
    const std::unique_ptr<ICSSocketService> sockets_;
    const bool isInitialized_;
    STSocket* socket_ = nullptr;
};

const char* hostOf(QZ::DateTimeService::TimeServer server) {
    using enum QZ::DateTimeService::TimeServer;
    switch (server) {
        case Default:
        case Pool: return settings::kTimeServerPool;
        case Apple: return settings::kTimeServerApple;
        case Windows: return settings::kTimeServerWindows;
        case NIST: return settings::kTimeServerNist;
    }
    return "";
}

}  // namespace

int64_t requestNetworkTime(QZ::ICSAppFactory* app, std::vector<TimeServerEndpoint> servers, int timeout,
                           std::chrono::milliseconds waitPerAddress, NameLookup lookUp) {
    const auto result = std::make_shared<std::atomic<int64_t>>(0);
    const auto cancellation = std::make_shared<Cancellation>();
    auto worker = own(app->obtainCSThreadFactory()->create(
        [=, servers = std::move(servers), lookUp = std::move(lookUp)](bool* cancel) {
            *result = Exchange(app, lookUp).run(servers, waitPerAddress, {*cancellation, std::atomic_ref(*cancel)});
        }));
    worker->startToAllowWaitFor();

    if (timeout <= 0) {
        worker->wait();
    } else if (worker->waitFor(timeout) != ICSThread::Finished) {
        // The worker, woken, ends at once. The thread center waits for that, unless it has shut down; then
        // this thread does, which the waking keeps short.
        cancellation->cancel();
        worker->setCancelFlag();
        ICSThreadCenter* center = app->obtainCSThreadCenterFactory()->obtain();
        if (center->attach(worker.get())) center->waitAndDeleteAttachedAsync(worker.release());
    }
    return *result;
}

int64_t CSDateTimeService_STD::obtainNetworkTime(int timeout, TimeServer server) {
    return requestNetworkTime(app_, {{hostOf(server), kTimePort}}, timeout);
}
