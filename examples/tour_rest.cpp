// Streams server-sent events from a loopback server made of the library's own sockets.
#include <iostream>

#include "tour.h"

namespace {

/// Answers one request on a thread of its own.
class EventServer {
public:
    EventServer() {
        check(sockets_->initialize());
        check(sockets_->createSocket(QZ::Socket::SocketType::TCP, QZ::Socket::AddressFamily::IPv4, &listener_));
        // Port 0 lets the system pick a free port, which is read back for `url`.
        check(sockets_->bindSocket(listener_, "localhost", 0));
        check(sockets_->obtainBoundPort(listener_, port_));
        check(sockets_->listenSocket(listener_, 1));
        // Started last, as `serve` accepts on the listening socket. A client that connects before
        // `serve` gets there waits in the queue.
        thread_->start();
    }

    ~EventServer() {
        sockets_->closeSocket(listener_);
        // `serve` uses the listener, so it must have ended before the listener is freed.
        thread_->wait();
        sockets_->freeSocket(listener_);
        sockets_->finalize();
    }

    std::string url() const { return "http://127.0.0.1:" + qzToString(port_); }

private:
    void serve() {
        STSocket* client = nullptr;
        check(sockets_->acceptConnection(listener_, &client));
        const CODefer hangUp([&] { sockets_->freeSocket(client); });

        COBinaryBuffer request;
        // One read of up to 4096 bytes. The request is not looked at: any path gets the same
        // answer.
        check(sockets_->receiveData(client, 4096, &request));
        // No length is sent, so the answer ends when `hangUp` drops the connection. The blank line
        // after each `data:` line ends an event.
        for (const std::string_view piece : {"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n",
                                             "data: Hello\n\n", "data: from loopback\n\n", "data: [DONE]\n\n"}) {
            const COBuffer bytes(piece.data(), piece.size());
            check(sockets_->sendData(client, &bytes));
        }
    }

    const std::unique_ptr<ICSSocketService> sockets_{app()->obtainCSSocketServiceFactory()->create()};
    // Members are destroyed in reverse order, so the thread goes before the sockets it uses.
    const std::unique_ptr<ICSThread> thread_{app()->obtainCSThreadFactory()->create([this](bool*) { serve(); })};
    STSocket* listener_ = nullptr;
    uint16_t port_ = 0;
};

}  // namespace

void showRest() {
    // Declared first, so it outlives the client that calls it.
    const EventServer server;

    CMRestGlobalSettings settings;
    CMRestSession session;
    session.setHTTPPoolCenter(app()->obtainCSHTTPPoolCenterFactory()->obtain());
    const auto client = own(app()->obtainCSRestActionFactory()->create(app(), &settings, &session));

    CMRestGetRequest request;
    request.setURL(server.url() + "/greeting");
    request.setResponseProtocol(CMRestResponseProtocol::ServerSentEvents);
    request.setStreamEventHandler(
        [](const STRestStreamEvent& event) { std::cout << "  " << (event.done ? "(done)" : event.data) << '\n'; });

    std::cout << "\nA streamed REST answer\n";
    CMRestResourceResponse* response = nullptr;
    const int error = client->sendGetRequest(&request, &response);
    // Freed before `check`, which may throw; deleting null does nothing.
    delete response;
    check(error);
}
