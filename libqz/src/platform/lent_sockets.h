#pragma once

#include <map>
#include <mutex>

#include "platform/file_descriptor.h"

namespace platform {

/// The sockets that a dependency has asked for and not yet given back, so that another thread can
/// break them off. Any thread may call any operation.
class LentSockets {
public:
    /// -1 on failure, and between `interrupt` and `resume`.
    int open(int family, int type, int protocol);
    void close(int socket);

    /// Ends every connection. The sockets stay open, so their numbers cannot go to anyone else.
    void interrupt();
    void resume();

private:
    std::mutex mutex_;
    std::map<int, FileDescriptor> sockets_;
    bool isInterrupted_ = false;
};

}  // namespace platform
