#pragma once

#include <cstdint>

#include <qz/core/ics_factory.h>
#include <qz/http/cm_http_session.h>

/// Keeps a bounded pool of HTTP sessions for each owner, which is any pointer that the caller chooses.
/// All of them share their cookies, whichever cookie file a request names, so accounts that must stay
/// apart need a center each. Any thread may call any operation.
class QZ_API ICSHTTPPoolCenter {
public:
    virtual ~ICSHTTPPoolCenter() = default;

    /// Call one of these once, after `qzLoadCurlLibrary`. A size below 1 means 8. `sharedData` stays the
    /// caller's, and with null no session can be made; the second form makes its own.
    virtual void initialize(int32_t defaultPoolSize, CMHTTPSessionSharedData* sharedData) = 0;
    virtual void initialize(int32_t defaultPoolSize) = 0;

    /// Deletes every session; none may be in use. Call it before `qzUnloadCurlLibrary`.
    virtual void finalize() = 0;

    /// A pool that exists keeps its size. A size below 1 means the default.
    virtual void initHTTPSessionPool(void* owner) = 0;
    virtual void initHTTPSessionPool(void* owner, int32_t poolSize) = 0;

    /// Lends a session, waiting without limit while all of the owner's are in use. Null when the center
    /// has no shared data, as before `initialize`.
    virtual CMHTTPSession* acquireHTTPSession(void* owner) = 0;

    /// A session that is not on loan is ignored.
    virtual void releaseHTTPSession(CMHTTPSession* session) = 0;

    /// Deletes the owner's sessions; none may be in use.
    virtual void finalizeHTTPSessionPool(void* owner) = 0;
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
