#pragma once

#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <qz/qz.h>

#include "support/services.h"

namespace test {

/// A loopback server that gives every request the same bytes, and never closes a connection first.
/// An answer that is shorter than it claims to be therefore stalls.
class CannedServer {
public:
    CannedServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* name = reinterpret_cast<sockaddr*>(&address);
        if (bind(listener_, name, size) || listen(listener_, SOMAXCONN) || getsockname(listener_, name, &size)) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
        answerWith(200, "");
        acceptor_ = std::thread([this] { acceptConnections(); });
    }

    /// Waits for the clients to close their connections.
    ~CannedServer() {
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        connections_.clear();
        close(listener_);
    }

    uint16_t port() const { return port_; }

    void answerRaw(std::string bytes) {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(bytes);
    }

    void answerWith(int status, const std::string& body) {
        answerRaw("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body);
    }

    void answerInChunks(const std::string& body, size_t chunkSize) {
        std::ostringstream bytes;
        bytes << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" << std::hex;
        for (size_t start = 0; start < body.size(); start += chunkSize) {
            const std::string chunk = body.substr(start, chunkSize);
            bytes << chunk.size() << "\r\n" << chunk << "\r\n";
        }
        answerRaw(bytes.str() + "0\r\n\r\n");
    }

    /// Head and body, as they arrived.
    std::string lastRequest() {
        const std::lock_guard lock(mutex_);
        return lastRequest_;
    }

    size_t connectionCount() {
        const std::lock_guard lock(mutex_);
        return connections_.size();
    }

private:
    static bool isComplete(const std::string& request) {
        const size_t headEnd = request.find("\r\n\r\n");
        if (headEnd == std::string::npos) return false;
        const std::string header = "Content-Length: ";
        const size_t found = request.find(header);
        const size_t bodySize = found < headEnd ? std::stoul(request.substr(found + header.size())) : 0;
        return request.size() >= headEnd + 4 + bodySize;
    }

    void acceptConnections() {
        for (int peer = 0; (peer = accept(listener_, nullptr, nullptr)) >= 0;) {
            const std::lock_guard lock(mutex_);
            connections_.emplace_back([this, peer] { serve(peer); });
        }
    }

    void serve(int peer) {
        std::string request;
        char bytes[4096];
        for (ssize_t count = 0; (count = recv(peer, bytes, sizeof bytes, 0)) > 0;) {
            request.append(bytes, static_cast<size_t>(count));
            if (!isComplete(request)) continue;
            const std::lock_guard lock(mutex_);
            lastRequest_ = std::exchange(request, {});
            send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        }
        close(peer);
    }

    const int listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::string answer_;
    std::string lastRequest_;
    std::list<std::jthread> connections_;
    std::thread acceptor_;
};

/// A client with a session, and a server for it to talk to.
struct RestFixture : testing::Test, CannedServer {
    template <class Model>
    using Sender = int (ICSRestAction::*)(Model*, CMRestResourceResponse**);

    static void SetUpTestSuite() { ASSERT_TRUE(qzLoadCurlLibrary()); }

    std::unique_ptr<ICSRestAction> newClient(CMRestSession* itsSession) {
        return own(app()->obtainCSRestActionFactory()->create(app(), &settings, itsSession));
    }

    template <class Model>
    Model make(const std::string& target = "/path") const {
        Model model;
        model.setURL("http://127.0.0.1:" + std::to_string(port()) + target);
        return model;
    }

    /// Leaves the answer in `response`.
    template <class Model>
    int send(Sender<Model> sender, Model& model) {
        CMRestResourceResponse* received = nullptr;
        const int error = (*client.*sender)(&model, &received);
        response.reset(received);
        return error;
    }

    CMRestGlobalSettings settings;
    CMRestSession session;
    std::unique_ptr<ICSRestAction> client = newClient(&session);
    std::unique_ptr<CMRestResourceResponse> response;
};

}  // namespace test
