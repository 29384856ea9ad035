#pragma once

#include <qz/core/ics_factory.h>
#include <qz/rest/cm_rest_request.h>
#include <qz/rest/cm_rest_response.h>
#include <qz/rest/cm_rest_settings.h>
#include <qz/rest/cm_rest_verb_requests.h>

/// A REST client. It sends one request at a time, and each sender blocks until the answer has ended.
///
/// A verb sender adds the session's authorization and headers, and always stores a new response in
/// `*out`, which the caller owns. It returns 0 for a status from 200 to 299. Any other status gives an
/// error whose message begins with it, beside the full response. When no answer arrives, the error is
/// the transfer's and the response is empty. A JSON body or field that nests deeper than
/// `QZ::Json::kMaxDepth` cannot be written: nothing is sent, and the error says "The JSON body nests
/// too deep to be written." beside an empty response.
///
/// An enabled event logger records URLs and the bodies of requests and answers, but no headers, and
/// no password of a URL's user information. An answer's JSON is parsed from the whole body.
class QZ_API ICSRestAction {
public:
    virtual ~ICSRestAction() = default;

    virtual int sendPatchRequest(CMRestPatchRequest* request, CMRestResourceResponse** out) = 0;
    virtual int sendDeleteRequest(CMRestDeleteRequest* request, CMRestResourceResponse** out) = 0;
    virtual int sendPutUploadRequest(CMRestPutUploadRequest* request, CMRestResourceResponse** out) = 0;
    virtual int sendPutRequest(CMRestPutRequest* request, CMRestResourceResponse** out) = 0;
    virtual int sendPostUploadRequest(CMRestPostUploadRequest* request, CMRestResourceResponse** out) = 0;
    virtual int sendPostRequest(CMRestPostRequest* request, CMRestResourceResponse** out) = 0;
    /// The body replaces the file once it has arrived whole with a status from 200 to 299. After any
    /// other status, or a failure, the file is as it was.
    virtual int sendGetDownloadRequest(CMRestGetDownloadRequest* request, CMRestGetDownloadResponse** out) = 0;
    virtual int sendGetRequest(CMRestGetRequest* request, CMRestResourceResponse** out) = 0;

    /// No verb sender: it adds nothing from the session but its cookie file and pool, and returns 0 for
    /// any answer, which the caller then owns. After a failure `*out` is as it was.
    virtual int sendRequest(ICMRestRequest* request, CMRestResponse** out) = 0;

    /// The same as `sendPostRequest`: the request's protocol decides whether the answer is streamed.
    virtual int sendPostStreamRequest(CMRestPostRequest* request, CMRestResourceResponse** out) = 0;

    /// Makes the transfer in flight fail. Any thread may call it, and so may a stream event handler.
    /// It does nothing to a request that is still waiting for a place in its pool, or to a later one.
    virtual void cancelRequest() = 0;
};

/// Call `qzLoadCurlLibrary` before a client sends anything.
class QZ_API ICSRestActionFactory : public ICSFactory {
public:
    /// `settings` and `session` stay the caller's and must outlive the client; null stands for the
    /// defaults and for no session. `app` is ignored in favour of the factory's own.
    virtual ICSRestAction* create(QZ::ICSAppFactory* app, ICMRestGlobalSettings* settings) = 0;
    virtual ICSRestAction* create(QZ::ICSAppFactory* app, ICMRestGlobalSettings* settings, CMRestSession* session) = 0;
};

class QZ_API CSRestActionFactory : public QZ::CSBoundFactory<ICSRestActionFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSRestAction* create(QZ::ICSAppFactory* app, ICMRestGlobalSettings* settings) override;
    ICSRestAction* create(QZ::ICSAppFactory* app, ICMRestGlobalSettings* settings, CMRestSession* session) override;
};
