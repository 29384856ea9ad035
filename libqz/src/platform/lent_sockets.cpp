#include "platform/lent_sockets.h"

#include <sys/socket.h>

namespace platform {

int LentSockets::open(int family, int type, int protocol) {
    const std::lock_guard lock(mutex_);
    const int socket = isInterrupted_ ? -1 : ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (socket >= 0) sockets_.emplace(socket, socket);
    return socket;
}

void LentSockets::close(int socket) {
    const std::lock_guard lock(mutex_);
    if (sockets_.erase(socket) == 0) FileDescriptor(socket).close();
}

void LentSockets::interrupt() {
    const std::lock_guard lock(mutex_);
    isInterrupted_ = true;
    for (const auto& [number, socket] : sockets_) ::shutdown(number, SHUT_RDWR);
}

void LentSockets::resume() {
    const std::lock_guard lock(mutex_);
    isInterrupted_ = false;
}

}  // namespace platform
