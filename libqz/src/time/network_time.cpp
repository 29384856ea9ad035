#include "time/network_time.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <qz/concurrency/ics_thread_center.h>
#include <qz/sockets/ics_socket_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "settings.h"
#include "time/cs_date_time_service.h"

namespace {

using namespace QZ::Socket;

constexpr uint16_t kTimePort = 123;
constexpr int32_t kPacketSize = 48;
constexpr char kVersion3Client = 0x1B;
constexpr size_t kTransmitTimeOffset = 40;
constexpr int64_t kSecondsFrom1900To1970 = 2'208'988'800;
/// How soon a worker notices that its caller has given up.
constexpr int32_t kCancelPollMilliseconds = 50;

/// The socket work of one request, all on the worker's thread.
class Exchange {
public:
    explicit Exchange(QZ::ICSAppFactory* app)
        : app_(app),
          sockets_(own(app->obtainCSSocketServiceFactory()->create())),
          isInitialized_(succeeded(app, sockets_->initialize())) {}

    ~Exchange() {
        ignoreError(app_, sockets_->freeSocket(socket_));
        if (isInitialized_) ignoreError(app_, sockets_->finalize());
    }

    int64_t run(const std::string& host, uint16_t port, std::atomic_ref<bool> isCancelled) {
        const std::string address = isInitialized_ && !host.empty() ? resolve(host) : "";
        if (address.empty() || !send(address, port)) return 0;

        while (!isCancelled) {
            bool isReady = false;
            if (!succeeded(app_,
                           sockets_->selectSocket(socket_, true, false, false, kCancelPollMilliseconds, isReady))) {
                return 0;
            }
            if (!isReady) continue;

            COBinaryBuffer reply;
            std::string sender;
            int32_t senderPort = 0;
            if (!succeeded(app_, sockets_->receiveDatagramFrom(socket_, kPacketSize, &reply, sender, senderPort))) {
                return 0;
            }
            if (sender == address && senderPort == port) return timeOf(reply.view());
        }
        return 0;
    }

private:
    std::string resolve(const std::string& host) {
        using Address = std::pair<std::string, int32_t>;
        std::vector<Address> addresses;
        ignoreError(app_, sockets_->obtainIPInformation(host, addresses));
        const auto found = std::ranges::find(addresses, static_cast<int32_t>(AddressFamily::IPv4), &Address::second);
        return found != addresses.end() ? found->first : "";
    }

    bool send(const std::string& address, uint16_t port) {
        const char packet[kPacketSize] = {kVersion3Client};
        const COBuffer request(packet, sizeof packet);
        return succeeded(app_, sockets_->createSocket(SocketType::UDP, AddressFamily::IPv4, &socket_)) &&
               succeeded(app_, sockets_->sendDatagramTo(socket_, address, port, &request));
    }

    int64_t timeOf(std::string_view reply) {
        uint32_t seconds = 0;
        if (reply.size() == kPacketSize) std::memcpy(&seconds, reply.data() + kTransmitTimeOffset, sizeof seconds);
        return seconds == 0 ? 0 : sockets_->networkToHostLong(seconds) - kSecondsFrom1900To1970;
    }

    QZ::ICSAppFactory* const app_;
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

int64_t requestNetworkTime(QZ::ICSAppFactory* app, const std::string& host, uint16_t port, int timeout) {
    const auto result = std::make_shared<std::atomic<int64_t>>(0);
    auto worker = own(app->obtainCSThreadFactory()->create(
        [=](bool* cancel) { *result = Exchange(app).run(host, port, std::atomic_ref(*cancel)); }));
    worker->startToAllowWaitFor();

    if (timeout <= 0) {
        worker->wait();
    } else if (worker->waitFor(timeout) != ICSThread::Finished) {
        // A name lookup cannot be interrupted, so the thread center does the waiting, unless it has shut down.
        worker->setCancelFlag();
        ICSThreadCenter* center = app->obtainCSThreadCenterFactory()->obtain();
        if (center->attach(worker.get())) center->waitAndDeleteAttachedAsync(worker.release());
    }
    return *result;
}

int64_t CSDateTimeService_STD::obtainNetworkTime(int timeout, TimeServer server) {
    return requestNetworkTime(app_, hostOf(server), kTimePort, timeout);
}
