#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <qz/core/ics_factory.h>

/// Listens on 127.0.0.1 for the redirect that ends a sign-in in the user's browser.
///
/// Start it, send the browser off with the port, wait for the redirect, answer it and stop. It serves
/// one thread; deleting it stops it. An `int` result is 0 or an error id.
class QZ_API ICSHTTPServer {
public:
    virtual ~ICSHTTPServer() = default;

    /// With port 0 the system chooses. A listener that is started already only reports its port.
    virtual int startServer(uint16_t port, uint16_t& actualPort) = 0;
    virtual int stopServer() = 0;

    /// Waits for a GET request, and gives each of `names` its decoded value in the query, or an empty text.
    ///
    /// Preflight requests are answered and silent connections ignored; any other request fails the wait.
    /// Any local program can send the request, so check the sign-in's state parameter. A negative
    /// `timeout` has no limit. The time-out counts idle time in milliseconds: time in which connections
    /// arrive or speak (a browser's preflights, say) is not counted, up to `timeout` once more, so a wait
    /// ends after at most twice its time-out. Another thread cancels by setting `*cancel` through `std::atomic_ref`:
    /// the result is then 0, with `*cancelled` set. Both pointers may be null.
    virtual int waitForRedirect(int32_t timeout, const std::vector<std::string>& names,
                                std::map<std::string, std::string>& params, bool* cancel, bool* cancelled) = 0;

    /// Each answers the waiting browser and ends its connection. A location with a line break is refused,
    /// and the browser goes on waiting.
    virtual int sendRedirect(const std::string& location) = 0;
    virtual int sendResponse(const std::string& html) = 0;
};

class QZ_API ICSHTTPServerFactory : public ICSFactory {
public:
    virtual ICSHTTPServer* create() = 0;
};

class QZ_API CSHTTPServerFactory : public QZ::CSBoundFactory<ICSHTTPServerFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSHTTPServer* create() override;
};
