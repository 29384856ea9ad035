#include "platform/file_descriptor.h"

#include <unistd.h>

namespace platform {

FileDescriptor::~FileDescriptor() {
    const int reason = errno;
    close();
    errno = reason;
}

bool FileDescriptor::close() {
    return descriptor_ < 0 || ::close(release()) == 0;
}

}  // namespace platform
