#pragma once

#include <cstdint>
#include <functional>

#include <qz/core/ics_factory.h>
#include <qz/http/cm_http_request.h>
#include <qz/http/cm_http_response.h>
#include <qz/http/cm_http_session.h>

/// One HTTP transfer on a session, for one thread; only `cancel` may come from another.
///
/// An `int` result is 0 or an error id. The transfer's own errors have the code "QZErrorHTTP", and
/// an enabled logger records them with the URL and the proxy, each less the password of its user
/// information. Redirects are not followed.
class QZ_API ICSHTTP : public ICSFactory {
public:
    /// `request` must stay alive and unchanged until the last `perform`. A line break or a zero byte in
    /// its method, a content type or a header is refused, and so is a zero byte in its URL or any other
    /// text that libcurl reads (a login, a proxy, a path, the name or file name of a form part); only
    /// the body and the values of form fields may hold one. A cookie file, certificate bundle, client
    /// certificate or key that is a pipe, a device or a socket is refused with "600 Not a regular file: "
    /// and the path, since reading it could wait for good; so is such a file to upload, or one that a
    /// file URL names.
    virtual int setupRequest(CMHTTPRequest* request) = 0;

    /// The handlers run inside `perform`, and one that throws fails it. The first gets byte counts: of
    /// the upload, until the download begins. The second gets each piece of the body, except in a download.
    virtual void setProgressHandler(std::function<void(double total, double now)> handler) = 0;
    virtual void setDataHandler(std::function<void(const char* data, uint64_t length)> handler) = 0;

    /// Sends the request, as often as it is called, until another transfer is set up on the session. The
    /// caller deletes `*response`, which is null after a failure. An HTTP status, whichever it is, is no failure.
    /// A body in gzip or deflate is decoded; one that ends before its coding does, is damaged, names
    /// another coding, or would decode to more than 1,032 times its length and 64 KiB (as far as one
    /// coding can expand) fails the transfer with libcurl's error 61, and a download's file stays as it was.
    /// A cookie file that is no longer a regular file when the answer is in fails it with "600 Not a
    /// regular file: " and the path, and the cookies are not written.
    virtual int perform(CMHTTPResponse** response) = 0;

    /// Makes a running `perform` fail; at any other time it does nothing. Always 0.
    virtual int cancel() = 0;
};

/// Needs `qzLoadCurlLibrary` first: a session made without it fails every `setupRequest`.
class QZ_API ICSHTTPFactory : public ICSFactory {
public:
    /// The session must outlive the transfer. This one keeps the response body in memory.
    virtual ICSHTTP* createHTTP(CMHTTPSession* session) = 0;
    /// Its request must be a `CMHTTPRequestDownload`, which says when the file is replaced. An HTTP
    /// answer with a status outside 200 to 299 leaves the file alone and comes in the response's body
    /// instead, up to 1 MiB; a longer one fails the transfer. Over another protocol (file, FTP) the
    /// file is replaced whenever the transfer succeeds.
    virtual ICSHTTP* createHTTPForDownload(CMHTTPSession* session) = 0;
    /// Its request must be a `CMHTTPRequestUpload`. Whenever libcurl sends the request again (a server
    /// or proxy asks for a login, a reused connection was dead), the files are read and sent again from
    /// their start. A file whose size is no longer the one it had at `setupRequest` fails the transfer.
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
