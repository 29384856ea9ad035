#include <atomic>
#include <chrono>
#include <list>

#include <qz/http/ics_http_server.h>
#include <qz/sockets/ics_socket_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "http/redirect_request.h"
#include "settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kind = RedirectRequest::Kind;
using QZ::Socket::SocketOption;

constexpr int32_t kMaxRequestSize = 4096;
constexpr size_t kMaxPendingConnections = 32;

// In milliseconds. Only one socket can be waited for, so pending connections are polled in between.
constexpr int32_t kIdleSlice = 100;
constexpr int32_t kPendingSlice = 5;
constexpr int32_t kWriteTimeout = 1000;

std::string preflightReply() {
    return std::string("HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: ") + settings::kListenerAllowedOrigin +
           "\r\nAccess-Control-Allow-Methods: GET, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type\r\n"
           "Access-Control-Allow-Private-Network: true\r\nConnection: close\r\n\r\n";
}

class CSHTTPServer final : public ICSHTTPServer {
public:
    explicit CSHTTPServer(QZ::ICSAppFactory* app) : app_(app) {}
    ~CSHTTPServer() override { stopServer(); }

    int startServer(uint16_t port, uint16_t& actualPort) override {
        actualPort = 0;
        if (!listener_) {
            if (const int error = listen(port)) {
                stopServer();
                return error;
            }
        }
        return sockets_->obtainBoundPort(listener_.get(), actualPort);
    }

    int stopServer() override {
        client_.reset();
        pending_.clear();
        listener_.reset();
        if (sockets_) ignoreError(app_, sockets_->finalize());
        sockets_.reset();
        return 0;
    }

    int waitForRedirect(int32_t timeout, const std::vector<std::string>& names,
                        std::map<std::string, std::string>& params, bool* cancel, bool* cancelled) override {
        params.clear();
        if (cancelled) *cancelled = false;
        client_.reset();
        if (!listener_) return fail(app_, "HTTP server is not started.");

        auto deadline = timeout < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
        // Only idle slices count. The time of slices in which a connection came or spoke (a preflight,
        // say) is not counted, up to the time-out once more, so that no peer holds the wait without end.
        auto allowance = std::chrono::milliseconds(std::max(timeout, 0));
        std::string received;
        while (!client_) {
            if (cancel && std::atomic_ref(*cancel).load()) {
                if (cancelled) *cancelled = true;
                return 0;
            }
            const int64_t remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (remaining <= 0) return fail(app_, "OAuth redirect timed out.");

            const int32_t slice = pending_.empty() ? kIdleSlice : kPendingSlice;
            const auto start = Clock::now();
            isBusy_ = false;
            if (const int error = acceptWithin(static_cast<int32_t>(std::min<int64_t>(slice, remaining)))) return error;
            if (const int error = servePending(received)) return error;
            if (isBusy_ && timeout >= 0) {
                const auto spent =
                    std::min(std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - start), allowance);
                deadline += spent;
                allowance -= spent;
            }
        }

        const RedirectRequest request = RedirectRequest::parse(received);
        for (const std::string& name : names) params[name] = request.obtainQueryValue(name);
        return 0;
    }

    int sendRedirect(const std::string& location) override {
        if (!client_) return fail(app_, "No active HTTP client connection to redirect.");
        if (location.find_first_of("\r\n") != std::string::npos) {
            return fail(app_, "Redirect location must not contain a line break.");
        }
        return reply(std::move(client_), "HTTP/1.1 302 Found\r\nLocation: " + location +
                                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    int sendResponse(const std::string& html) override {
        if (!client_) return fail(app_, "No active HTTP client connection to respond to.");
        return reply(std::move(client_),
                     "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                         std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
    }

private:
    struct SocketReleaser {
        const CSHTTPServer* server;
        void operator()(STSocket* socket) const { ignoreError(server->app_, server->sockets_->freeSocket(socket)); }
    };
    using Socket = std::unique_ptr<STSocket, SocketReleaser>;

    /// A connection whose request line has not arrived, or not all of it.
    struct Pending {
        Socket socket;
        std::string received;
    };

    int listen(uint16_t port) {
        sockets_ = own(app_->obtainCSSocketServiceFactory()->create());
        if (const int error = sockets_->initialize()) return error;

        STSocket* socket = nullptr;
        if (const int error =
                sockets_->createSocket(QZ::Socket::SocketType::TCP, QZ::Socket::AddressFamily::IPv4, &socket)) {
            return error;
        }
        listener_.reset(socket);
        if (const int error = sockets_->setFlagOption(socket, SocketOption::ReuseAddress, true)) return error;
        if (const int error = sockets_->bindSocket(socket, "127.0.0.1", port)) return error;
        // A shorter queue would let the connections that a browser opens in advance delay the real one.
        return sockets_->listenSocket(socket, kMaxPendingConnections);
    }

    int acceptWithin(int32_t milliseconds) {
        bool ready = false;
        if (const int error = sockets_->selectSocket(listener_.get(), true, false, false, milliseconds, ready)) {
            return error;
        }
        if (!ready) return 0;

        STSocket* socket = nullptr;
        if (const int error = sockets_->acceptConnection(listener_.get(), &socket)) return error;
        isBusy_ = true;
        pending_.push_back({Socket(socket, {this}), {}});
        if (pending_.size() > kMaxPendingConnections) pending_.pop_front();
        return 0;
    }

    bool isReadable(const Socket& socket) const {
        bool ready = false;
        return succeeded(app_, sockets_->selectSocket(socket.get(), true, false, false, 0, ready)) && ready;
    }

    /// Reads what has arrived. A connection that has sent the redirect becomes the client, and its text `redirect`.
    int servePending(std::string& redirect) {
        for (auto next = pending_.begin(); next != pending_.end() && !client_;) {
            const auto connection = next++;
            if (!isReadable(connection->socket)) continue;

            COBinaryBuffer bytes;
            const auto room = kMaxRequestSize - static_cast<int32_t>(connection->received.size());
            const int error = sockets_->receiveData(connection->socket.get(), room, &bytes);
            connection->received += bytes.view();
            isBusy_ = isBusy_ || bytes.getLength() > 0;
            const bool canGrow = !error && bytes.getLength() > 0 && connection->received.size() < kMaxRequestSize;
            if (canGrow && RedirectRequest::parse(connection->received).kind == Kind::Incomplete) continue;

            Pending finished = std::move(*connection);
            pending_.erase(connection);
            if (finished.received.empty()) {
                // The browser has dropped a connection that it opened in advance.
                ignoreError(app_, error);
            } else if (const int failure = error ? error : dispatch(std::move(finished), redirect)) {
                return failure;
            }
        }
        return 0;
    }

    int dispatch(Pending connection, std::string& redirect) {
        switch (RedirectRequest::parse(connection.received).kind) {
            case Kind::Incomplete: return fail(app_, "Invalid browser HTTP redirect request pattern.");
            case Kind::MalformedGet: return fail(app_, "Malformed HTTP Redirect URI signature.");
            case Kind::Other: return fail(app_, "Expected GET authentication request signature.");
            case Kind::Preflight: ignoreError(app_, reply(std::move(connection.socket), preflightReply())); break;
            case Kind::Get:
                client_ = std::move(connection.socket);
                redirect = std::move(connection.received);
                break;
        }
        return 0;
    }

    int reply(Socket socket, const std::string& text) {
        bool writable = false;
        if (const int error = sockets_->selectSocket(socket.get(), false, true, false, kWriteTimeout, writable)) {
            return error;
        }
        if (!writable) return fail(app_, "Writing HTTP response timed out.");

        // Closing with headers unread would reset the connection, and the browser could lose the reply.
        constexpr int32_t kMaxHeaderSize = 1 << 20;
        COBinaryBuffer headers;
        if (isReadable(socket)) ignoreError(app_, sockets_->receiveData(socket.get(), kMaxHeaderSize, &headers));

        if (const int error = sockets_->setTimeoutOption(socket.get(), SocketOption::SendTimeout, kWriteTimeout)) {
            return error;
        }
        const COBuffer bytes(text.data(), text.size());
        return sockets_->sendData(socket.get(), &bytes);
    }

    QZ::ICSAppFactory* const app_;
    std::unique_ptr<ICSSocketService> sockets_;
    Socket listener_{nullptr, {this}};
    std::list<Pending> pending_;
    Socket client_{nullptr, {this}};
    bool isBusy_ = false;  ///< Whether the current slice accepted or read anything.
};

}  // namespace

ICSHTTPServer* CSHTTPServerFactory::create() {
    return new CSHTTPServer(app_);
}
