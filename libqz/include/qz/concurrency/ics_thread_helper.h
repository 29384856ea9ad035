#pragma once

#include <string>

#include <qz/core/ics_factory.h>

/// Acts on the calling thread. Holds no state; any thread may call any operation.
class QZ_API ICSThreadHelper {
public:
    virtual ~ICSThreadHelper() = default;

    /// The operating system's number for the thread, in decimal.
    virtual std::string obtainCurrentThreadID() = 0;

    /// Sleeps at least this long; with 0 or less, not at all.
    virtual void sleep(int milliseconds) = 0;
};

class QZ_API ICSThreadHelperFactory : public ICSFactory {
public:
    virtual ICSThreadHelper* create() = 0;
};

class QZ_API CSThreadHelperFactory : public ICSThreadHelperFactory {
public:
    ICSThreadHelper* create() override;
};
