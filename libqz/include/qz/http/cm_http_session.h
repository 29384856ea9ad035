#pragma once

#include <qz/core/api.h>

/// Cookies, resolved names and TLS sessions that sessions on any number of threads share.
/// It must outlive them. A session sends cookies only once one of its requests has named a cookie file.
class QZ_API CMHTTPSessionSharedData {
public:
    virtual ~CMHTTPSessionSharedData() = default;
};

/// Runs one transfer at a time, and keeps its connections open for the next.
/// Delete it before `qzUnloadCurlLibrary`.
class QZ_API CMHTTPSession {
public:
    explicit CMHTTPSession(CMHTTPSessionSharedData* sharedData) : sharedData_(sharedData) {}
    virtual ~CMHTTPSession() = default;

protected:
    CMHTTPSessionSharedData* sharedData_;
};
