#pragma once

#include <qz/core/api.h>

/// The cookies, resolved names and TLS sessions that several sessions have in common, on any number
/// of threads. It must outlive those sessions.
class QZ_API CMHTTPSessionSharedData {
public:
    virtual ~CMHTTPSessionSharedData() = default;
};

/// Keeps connections open from one transfer to the next. It runs one transfer at a time, and must
/// outlive the transfers made on it.
class QZ_API CMHTTPSession {
public:
    /// `sharedData` may be null.
    explicit CMHTTPSession(CMHTTPSessionSharedData* sharedData) : sharedData_(sharedData) {}
    virtual ~CMHTTPSession() = default;

protected:
    CMHTTPSessionSharedData* sharedData_;
};
