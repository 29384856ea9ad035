#include "rest/cs_rest_action.h"

#include <qz/core/co_defer.h>
#include <qz/http/ics_http_pool_center.h>
#include <qz/text/ics_data_converter.h>

#include "core/errors.h"
#include "core/log.h"
#include "core/url_text.h"
#include "rest/event_stream_parser.h"

namespace {

using QZ::EventLogger::VerboseLevel;
using QZ::Rest::Params;
using RequestType = ICMRestRequest::RequestType;

constexpr int kDefaultConnectSeconds = 10;

ICSDataConverter& converterOf(QZ::ICSAppFactory* app) {
    return *app->obtainCSDataConverterFactory()->obtainCSDataConverter();
}

/// "name=value&name=value", with each name and value passed through `encode`.
template <class Encode>
std::string joinParams(const Params& params, Encode encode) {
    std::string text;
    for (const auto& [name, value] : params) {
        if (!text.empty()) text += '&';
        text += encode(name) + '=' + encode(value);
    }
    return text;
}

std::string urlEncoded(ICSDataConverter& converter, const Params& params) {
    return joinParams(params, [&](const std::string& text) { return converter.encodeToURLComponent(text, true); });
}

std::string withQuery(std::string url, const std::string& query) {
    if (query.empty()) return url;
    // Behind a fragment the query would never reach the server.
    const size_t end = std::min(url.find('#'), url.size());
    url.insert(end, (url.find('?') < end ? '&' : '?') + query);
    return url;
}

bool wantsEvents(ICMRestRequest& request) {
    return request.getResponseProtocol() == CMRestResponseProtocol::ServerSentEvents;
}

void applyRequest(ICSDataConverter& converter, ICMRestRequest& request, CMHTTPRequest& httpRequest) {
    httpRequest.setURL(withQuery(request.getURL(), urlEncoded(converter, request.getQueryParams())));
    httpRequest.setMethod(request.getHTTPMethod());
    httpRequest.setContentType(request.getContentType());
    httpRequest.getHeaderParams() = request.getHeaderParams();
    if (wantsEvents(request)) httpRequest.addHeaderParams("Accept", "text/event-stream");
    httpRequest.getFieldParams() = request.getFieldParams();

    std::string form = urlEncoded(converter, request.getFormParams());
    std::string body = request.getHTTPBody();
    qzAssert(form.empty() || body.empty());
    httpRequest.setHTTPBody(form.empty() ? std::move(body) : std::move(form));
}

void applyUploadFiles(ICMRestRequest& request, CMHTTPRequestUpload& upload) {
    for (const auto& [name, fileName, filePath, contentType] : request.getUploadFileParams()) {
        CMHTTPRequestUploadFileParam& file = upload.getFileParams().emplace_back();
        file.setName(name);
        // Readers of forms take the file name as it stands: an encoded word would arrive as such.
        file.setFileName(fileName);
        file.setFilePath(filePath);
        file.setFileContentType(contentType);
    }
}

void listenForEvents(ICSHTTP& transfer, ICMRestRequest& request) {
    QZ::Rest::StreamEventHandler handler = request.getStreamEventHandler();
    if (!handler || !wantsEvents(request)) return;
    auto feed = [parser = EventStreamParser(std::move(handler))](const char* data, uint64_t length) mutable {
        parser.feed({data, length});
    };
    transfer.setDataHandler(std::move(feed));
}

std::unique_ptr<CMRestResponse> toRestResponse(std::unique_ptr<CMHTTPResponse> httpResponse) {
    if (!httpResponse) return nullptr;
    auto response = std::make_unique<CMRestResponse>();
    response->setStatusCode(httpResponse->getResponseCode());
    response->setContentType(httpResponse->getContentType());
    response->getHeaderParams() = std::move(httpResponse->getHeaderParams());
    if (COBuffer* body = httpResponse->getBuffer()) response->getBuffer()->moveFromBuffer(*body);
    return response;
}

bool isLogging() {
    ICSEventLogger* logger = currentLogger();
    return logger && logger->isEnabled();
}

// Neither description holds a header, nor the URL's password: those carry the credentials.
std::string describeRequest(ICMRestRequest& request, const std::string& url) {
    std::string content = joinParams(request.getFieldParams(), std::identity());
    if (const std::string body = request.getHTTPBody(); !body.empty()) content += '\n' + body;

    std::string text = "rest:action:send_request_general:request\n[rest request] " + request.getHTTPMethod() + ' ' +
                       url_text::withoutPassword(url);
    if (!content.empty()) text += '\n' + content;
    return text;
}

std::string describeResponse(ICMRestRequest& request, const CMRestResponse* response) {
    if (!response) return "[rest no response]";
    const std::string status = "[rest response] [http " + std::to_string(response->getStatusCode()) + ']';
    if (request.getRequestType() == RequestType::Download) return status + " [file] " + request.getDownloadToFilePath();
    return status + '\n' + response->getBufferString();
}

void logResponse(QZ::ICSAppFactory* app, const std::string& description, int error, STEventLoggerInterval_qzLog sent) {
    std::string text = "rest:action:send_request_general:response\n" + description;
    if (error) {
        const STError failure = errorCenter(app).peekError(error);
        text += "\n[rest http error][" + failure.code + "][" + failure.message + ']';
    }
    qzLog("", text, sent, error ? VerboseLevel::Critical : VerboseLevel::Normal);
}

}  // namespace

CSRestAction::CSRestAction(QZ::ICSAppFactory* app, ICMRestGlobalSettings* settings, CMRestSession* session)
    : app_(app),
      settings_(settings ? settings : &defaultSettings_),
      session_(session),
      verifyCertificate_(settings_->getVerifyServerCertificate()),
      cancelMutex_(makeMutex(app)) {}

int CSRestAction::sendRequest(ICMRestRequest* request, CMRestResponse** out) {
    return sendRequestGeneral(request, out);
}

void CSRestAction::cancelRequest() {
    const ScopedLock lock(*cancelMutex_);
    if (transferInFlight_) ignoreError(app_, transferInFlight_->cancel());
}

int CSRestAction::sendRequestGeneral(ICMRestRequest* request, CMRestResponse** out) {
    ICSHTTPPoolCenter* pools = session_ ? session_->getHTTPPoolCenter() : nullptr;
    if (!pools) return sendOnSession(own(app_->obtainCSHTTPFactory()->createHTTPSession()).get(), *request, out);

    CMHTTPSession* session = pools->acquireHTTPSession(request->getSessionReuseID());
    if (!session) return fail(app_, "The HTTP session pool gave no session");
    const CODefer giveBack([&] { pools->releaseHTTPSession(session); });
    return sendOnSession(session, *request, out);
}

int CSRestAction::sendOnSession(CMHTTPSession* session, ICMRestRequest& request, CMRestResponse** out) {
    ICSHTTPFactory* http = app_->obtainCSHTTPFactory();
    switch (request.getRequestType()) {
        case RequestType::Plain: {
            CMHTTPRequest plain;
            return runTransfer(*own(http->createHTTP(session)), plain, request, out);
        }
        case RequestType::Download: {
            CMHTTPRequestDownload download;
            download.setTargetFilePath(request.getDownloadToFilePath());
            return runTransfer(*own(http->createHTTPForDownload(session)), download, request, out);
        }
        case RequestType::Upload: {
            CMHTTPRequestUpload upload;
            applyUploadFiles(request, upload);
            return runTransfer(*own(http->createHTTPForUpload(session)), upload, request, out);
        }
    }
    return fail(app_, "Unknown REST request type: " + std::to_string(static_cast<int>(request.getRequestType())));
}

int CSRestAction::runTransfer(ICSHTTP& transfer, CMHTTPRequest& httpRequest, ICMRestRequest& request,
                              CMRestResponse** out) {
    applySettings(httpRequest);
    applyRequest(converterOf(app_), request, httpRequest);
    if (const int error = transfer.setupRequest(&httpRequest)) return error;
    listenForEvents(transfer, request);

    const bool logging = isLogging();
    const auto sent = qzLog(logging ? describeRequest(request, httpRequest.getURL()) : "", VerboseLevel::Normal);
    CMHTTPResponse* httpResponse = nullptr;
    const int error = performCancellably(transfer, &httpResponse);
    auto response = toRestResponse(own(httpResponse));
    if (logging) logResponse(app_, describeResponse(request, response.get()), error, sent);

    if (response) *out = response.release();
    return error;
}

void CSRestAction::applySettings(CMHTTPRequest& httpRequest) const {
    httpRequest.setCookieKey(session_ ? session_->getCookieKey() : settings_->getCookieKeyRoot());
    httpRequest.setVerifyCACertificate(verifyCertificate_);
    if (verifyCertificate_) httpRequest.setCertCAPath(settings_->getCACertificatePath());

    httpRequest.setUseProxy(settings_->getUseProxy());
    httpRequest.setProxyType(settings_->getProxyType());
    httpRequest.setProxyHost(settings_->getProxyHost());
    httpRequest.setProxyPort(settings_->getProxyPort());
    httpRequest.setProxyUserName(settings_->getProxyUserName());
    httpRequest.setProxyPassword(settings_->getProxyPasswordEncrypted());

    const int connectSeconds = settings_->getConnectTimeout();
    httpRequest.setConnectTimeout(connectSeconds != 0 ? connectSeconds : kDefaultConnectSeconds);
    httpRequest.setRequestTimeout(settings_->getRequestTimeout());
}

int CSRestAction::performCancellably(ICSHTTP& transfer, CMHTTPResponse** out) {
    const CODefer landed([this] { setTransferInFlight(nullptr); });
    setTransferInFlight(&transfer);
    return transfer.perform(out);
}

void CSRestAction::setTransferInFlight(ICSHTTP* transfer) {
    const ScopedLock lock(*cancelMutex_);
    transferInFlight_ = transfer;
}

ICSRestAction* CSRestActionFactory::create(QZ::ICSAppFactory*, ICMRestGlobalSettings* settings) {
    return new CSRestAction(app_, settings, nullptr);
}

ICSRestAction* CSRestActionFactory::create(QZ::ICSAppFactory*, ICMRestGlobalSettings* settings,
                                           CMRestSession* session) {
    return new CSRestAction(app_, settings, session);
}
