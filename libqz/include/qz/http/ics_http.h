#pragma once

#include <cstdint>
#include <functional>

#include <qz/core/ics_factory.h>
#include <qz/http/cm_http_request.h>
#include <qz/http/cm_http_response.h>
#include <qz/http/cm_http_session.h>

/// Sends a request over a session. For one thread at a time, except for `cancel`.
///
/// An `int` result is 0 or an error id. A transfer's own failures have the code "QZErrorHTTP" and a
/// message that begins with a number from 600 on; those of a file are the file service's or stream's.
/// An enabled event logger records the URL of a transfer that fails, but no password and no header.
class QZ_API ICSHTTP : public ICSFactory {
public:
    /// Prepares for `request`, which must stay alive and unchanged until the last `perform` has returned.
    /// Refuses a carriage return, line feed or zero byte in whatever becomes part of a header line.
    virtual int setupRequest(CMHTTPRequest* request) = 0;

    /// The handlers run inside `perform`, on its thread. One that throws fails the transfer.
    /// Progress is that of sending until the first byte of the answer's body; an unknown total is 0.
    virtual void setProgressHandler(std::function<void(double total, double now)> handler) = 0;
    /// Sees each piece of the body as it is added to the response. A download never calls it.
    virtual void setDataHandler(std::function<void(const char* data, uint64_t length)> handler) = 0;

    /// Runs the transfer, again if called again. Any status is success, and redirects are not followed.
    /// `*response` is set before the first handler runs. It is the caller's, and null after a failure.
    virtual int perform(CMHTTPResponse** response) = 0;

    /// Makes the running `perform` fail: at once on a connection that it opened, and in about a second
    /// on a reused one. It has no effect on a `perform` that starts later. Returns 0.
    virtual int cancel() = 0;
};

/// Call `qzLoadCurlLibrary` first, and delete all that was made here before unloading that library.
/// A transfer without a session, or on one made while libcurl was not loaded, fails in `setupRequest`.
class QZ_API ICSHTTPFactory : public ICSFactory {
public:
    /// Keeps the answer's body in memory.
    virtual ICSHTTP* createHTTP(CMHTTPSession* session) = 0;
    /// For a `CMHTTPRequestDownload` only. Replaces the target file with the answer's body, whatever the
    /// status; after a failure the file holds what had arrived.
    virtual ICSHTTP* createHTTPForDownload(CMHTTPSession* session) = 0;
    /// For a `CMHTTPRequestUpload` only. Streams its files, and fails if one cannot be read or has shrunk.
    virtual ICSHTTP* createHTTPForUpload(CMHTTPSession* session) = 0;

    /// `sharedData` may be null.
    virtual CMHTTPSession* createHTTPSession(CMHTTPSessionSharedData* sharedData) = 0;
    virtual CMHTTPSession* createHTTPSession() = 0;
    virtual CMHTTPSessionSharedData* createHTTPSessionSharedData() = 0;
};

class QZ_API CSHTTPFactory : public QZ::CSBoundFactory<ICSHTTPFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSHTTP* createHTTP(CMHTTPSession* session) override;
    ICSHTTP* createHTTPForDownload(CMHTTPSession* session) override;
    ICSHTTP* createHTTPForUpload(CMHTTPSession* session) override;
    CMHTTPSession* createHTTPSession(CMHTTPSessionSharedData* sharedData) override;
    CMHTTPSession* createHTTPSession() override;
    CMHTTPSessionSharedData* createHTTPSessionSharedData() override;
};
