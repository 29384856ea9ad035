/*
 * Answers two questions with a plain bool: whether a host accepts a TCP connection on a port, and
 * whether a URL answers a HEAD request with a success or redirect status. The host check
 * initializes a socket service of its own, resolves the name, connects without blocking and waits
 * for the outcome, then frees the socket before finalizing the service. The URL check first
 * settles the scheme, then makes one request with short timeouts.
 */
#include "system/reachability.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include <qz/core/libqz_tools_text.h>
#include <qz/http/ics_http.h>
#include <qz/sockets/ics_socket_service.h>

#include "core/errors.h"
#include "core/own.h"

using QZ::Socket::AddressFamily;

namespace {

constexpr int32_t kConnectSeconds = 3;
constexpr int32_t kRequestSeconds = 5;

/// The URL with its scheme, or nothing when that is not HTTP's. libcurl would guess another protocol
/// from a name without one, or open a local file, which may be a pipe that never answers.
std::optional<std::string> httpUrl(const std::string& url) {
    const size_t end = url.find("://");
    const bool hasScheme = [&] {
        return end != std::string::npos && end > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
               std::all_of(url.begin(), url.begin() + static_cast<ptrdiff_t>(end),
                           [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
    }();
    if (!hasScheme) return "http://" + url;
    const std::string scheme = qzToLower(url.substr(0, end));
    if (scheme == "http" || scheme == "https") return url;
    return std::nullopt;
}

bool connects(QZ::ICSAppFactory* app, ICSSocketService& sockets, STSocket* socket, const std::string& address,
              uint16_t port) {
    bool isReady = false;
    // A refused connection is ready too; sending nothing tells the two apart.
    const COBuffer nothing;
    // Non-blocking mode must be set before connecting, so that the select with its 3000 ms bounds
    // the wait and not the system's own connect timeout.
    return succeeded(app, sockets.setNonBlocking(socket, true)) &&
           succeeded(app, sockets.connectSocket(socket, address, port)) &&
           succeeded(app, sockets.selectSocket(socket, false, true, true, kConnectSeconds * 1000, isReady)) &&
           isReady && succeeded(app, sockets.sendData(socket, &nothing));
}

bool probe(QZ::ICSAppFactory* app, ICSSocketService& sockets, const std::string& host, uint16_t port) {
    std::vector<std::pair<std::string, int32_t>> addresses;
    if (!succeeded(app, sockets.obtainIPInformation(host, addresses))) return false;
    // A lookup that succeeds without results leaves the host text itself to be tried as an IPv4
    // address.
    if (addresses.empty()) addresses.emplace_back(host, static_cast<int32_t>(AddressFamily::IPv4));

    const auto& [address, family] = addresses.front();
    STSocket* socket = nullptr;
    if (!succeeded(app, sockets.createSocket(QZ::Socket::SocketType::TCP, AddressFamily{family}, &socket))) {
        return false;
    }

    const bool isConnected = connects(app, sockets, socket, address, port);
    ignoreError(app, sockets.freeSocket(socket));
    return isConnected;
}

}  // namespace

bool isHostReachable(QZ::ICSAppFactory* app, const std::string& host, unsigned int port) {
    // The range check keeps the later cast from wrapping: port 65536 is refused here and does not
    // turn into port 0.
    if (host.empty() || !std::in_range<uint16_t>(port)) return false;

    const auto sockets = own(app->obtainCSSocketServiceFactory()->create());
    if (!succeeded(app, sockets->initialize())) return false;

    const bool isReachable = probe(app, *sockets, host, static_cast<uint16_t>(port));
    ignoreError(app, sockets->finalize());
    return isReachable;
}

bool isUrlReachable(QZ::ICSAppFactory* app, const std::string& url) {
    if (url.empty()) return false;
    const std::optional<std::string> checked = httpUrl(url);
    if (!checked) return false;

    CMHTTPRequest request;
    request.setURL(*checked);
    request.setMethod("HEAD");
    request.setConnectTimeout(kConnectSeconds);
    request.setRequestTimeout(kRequestSeconds);

    ICSHTTPFactory* http = app->obtainCSHTTPFactory();
    const auto session = own(http->createHTTPSession());
    const auto transfer = own(http->createHTTP(session.get()));
    CMHTTPResponse* received = nullptr;
    const bool isAnswered =
        succeeded(app, transfer->setupRequest(&request)) && succeeded(app, transfer->perform(&received));
    // Ownership is taken before the outcome is tested, so a response delivered along with a
    // failure is released too.
    const auto response = own(received);
    // A redirect such as 301 counts as reachable; 404 does not.
    return isAnswered && response && response->getResponseCode() >= 200 && response->getResponseCode() < 400;
}
