#pragma once

#include <cstdint>

#include <qz/core/ics_factory.h>
#include <qz/http/cm_http_session.h>

/// Lends HTTP sessions from a bounded pool for each owner, which is any pointer that the caller picks.
/// The sessions of all pools have the same shared data, and so the same cookies.
///
/// Between `initialize` and `finalize` any thread may call the other operations. Nobody may be using or
/// waiting for a session of a pool while that pool, or the center, is finalized.
class QZ_API ICSHTTPPoolCenter {
public:
    virtual ~ICSHTTPPoolCenter() = default;

    /// A size below 1 means 8. `sharedData` stays the caller's; with null, no session can be made.
    virtual void initialize(int32_t defaultPoolSize, CMHTTPSessionSharedData* sharedData) = 0;
    /// The same with shared data of the center's own.
    virtual void initialize(int32_t defaultPoolSize) = 0;
    /// Deletes every session; call it before libcurl is unloaded. `initialize` may follow.
    virtual void finalize() = 0;

    /// Makes the owner's pool unless it has one, which keeps its size. Below 1 means the default size.
    virtual void initHTTPSessionPool(const void* owner) = 0;
    virtual void initHTTPSessionPool(const void* owner, int32_t poolSize) = 0;

    /// Lends a session, making the pool if need be. Waits without limit while all of the pool's are lent.
    /// Null when the center has no shared data.
    virtual CMHTTPSession* acquireHTTPSession(const void* owner) = 0;
    /// Takes a session back. One that is not on loan is ignored.
    virtual void releaseHTTPSession(CMHTTPSession* session) = 0;

    /// Deletes the owner's pool, if it has one, with its sessions.
    virtual void finalizeHTTPSessionPool(const void* owner) = 0;
};

class QZ_API ICSHTTPPoolCenterFactory : public ICSFactory {
public:
    virtual ICSHTTPPoolCenter* create() = 0;
    virtual ICSHTTPPoolCenter* obtain() = 0;
};

class QZ_API CSHTTPPoolCenterFactory : public QZ::CSSingleInstanceFactory<ICSHTTPPoolCenterFactory, ICSHTTPPoolCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSHTTPPoolCenter* create() override;
    ICSHTTPPoolCenter* obtain() override;
};
