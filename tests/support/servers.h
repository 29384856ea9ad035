#pragma once

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

#include "support/files.h"
#include "support/process.h"

namespace test {

/// A loopback port for a server that cannot have the system pick one. While the object lives, the
/// system gives it to nobody else, and a connection to it is refused until that server listens.
class ReservedPort {
public:
    ReservedPort() {
        const int on = 1;
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t size = sizeof address_;
        if (bind(socket_, name(), size) != 0 || getsockname(socket_, name(), &size) != 0) {
            throw std::runtime_error("no port is free");
        }
    }
    ~ReservedPort() { close(socket_); }

    uint16_t number() const { return ntohs(address_.sin_port); }
    std::string text() const { return std::to_string(number()); }

    /// These servers announce nothing when they are ready, so this has to ask.
    void waitForListener() {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool isUp = connect(probe, name(), sizeof address_) == 0;
            close(probe);
            if (isUp) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("nothing listens on port " + text());
    }

private:
    sockaddr* name() { return reinterpret_cast<sockaddr*>(&address_); }

    const int socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address_{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
};

/// The nginx that scripts/setup unpacked, as one process that serves `folder`.
class Nginx {
public:
    /// `directives` go into the server block, and `listenOptions` behind its address.
    Nginx(const TempDirectory& folder, const std::string& directives, const std::string& listenOptions = "")
        : process_({QZ_TEST_SERVERS_DIR "/usr/sbin/nginx", "-e", "stderr", "-p", folder.path(), "-c",
                    configure(folder, directives, listenOptions)}) {
        port.waitForListener();
    }

    ReservedPort port;

private:
    std::string configure(const TempDirectory& folder, const std::string& directives,
                          const std::string& listenOptions) {
        std::string text =
            "daemon off; master_process off; pid nginx.pid; error_log stderr crit; events {}\nhttp { access_log off; ";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            text.append(kind).append("_temp_path .; ");
        }
        text += "server { listen 127.0.0.1:" + port.text() + ' ' + listenOptions + "; root .; " + directives + " } }\n";
        writeFile(folder / "nginx.conf", text);
        return folder / "nginx.conf";
    }

    ChildProcess process_;
};

/// tests/support/scripted_server.py, which says what each path does.
struct ScriptedServer {
    ChildProcess process{{QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/support/scripted_server.py"}};
    const std::string url = "http://127.0.0.1:" + process.readLine();
};

}  // namespace test
