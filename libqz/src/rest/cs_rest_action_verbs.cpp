#include <optional>
#include <string>

#include <qz/core/libqz_log.h>

#include "core/errors.h"
#include "rest/cs_rest_action.h"

namespace {

using RequestType = ICMRestRequest::RequestType;

constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr char kMultipartType[] = "multipart/form-data";
constexpr char kJsonType[] = "application/json";

bool isValid(const ICOJsonValue* json) {
    return json && json->getIsValidJson();
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

void applyStreaming(const QZ::Rest::VerbRequest& model, CMRestRequest& request) {
    request.setResponseProtocol(model.getResponseProtocol());
    request.setStreamEventHandler(model.getStreamEventHandler());
}

/// The text of a valid document, or nothing when it nests too deep to be written: its text form is
/// then empty, and sending that would report success for a body that never went out.
std::optional<std::string> textOf(ICOJsonValue& json) {
    std::string text = json.obtainJsonString();
    if (text.empty()) return std::nullopt;
    return text;
}

/// False when the body cannot be written.
[[nodiscard]] bool applyJsonBody(const QZ::Rest::JsonRequest& model, CMRestRequest& request) {
    if (!isValid(model.getJson())) return true;
    const auto text = textOf(*model.getJson());
    if (!text) return false;
    request.setContentType(kJsonType);
    request.setHTTPBody(*text);
    return true;
}

[[nodiscard]] bool applyPostBody(CMRestPostRequest& model, CMRestRequest& request) {
    const bool hasForm = !model.getFormParams().empty();
    const bool hasFields = !model.getFieldParams().empty();
    qzAssert(int{hasForm} + int{hasFields} + int{isValid(model.getJson())} <= 1);

    request.addFormParams(model.getFormParams());
    if (hasForm) request.setContentType(kFormType);
    request.addFieldParams(model.getFieldParams());
    if (hasFields) request.setContentType(kMultipartType);
    return applyJsonBody(model, request);
}

[[nodiscard]] bool addJsonField(CMRestRequest& request, const char* name, ICOJsonValue* json) {
    if (!isValid(json)) return true;
    const auto text = textOf(*json);
    if (text) request.addFieldParam(name, *text);
    return text.has_value();
}

template <class Base>
[[nodiscard]] bool applyUpload(const QZ::Rest::UploadRequest<Base>& model, CMRestRequest& request) {
    request.setRequestType(RequestType::Upload);
    request.setContentType(kMultipartType);
    request.addUploadFileParam("file", "rest_file", model.getUploadFromFilePath());
    if (!addJsonField(request, "file_json", model.getFileJson())) return false;
    request.addFieldParam("mode", model.getMode());
    return addJsonField(request, "params_json", model.getParamsJson());
}

void copyHead(QZ::Rest::Response& from, QZ::Rest::Response& to) {
    to.setStatusCode(from.getStatusCode());
    to.setContentType(from.getContentType());
    to.getHeaderParams() = from.getHeaderParams();
}

std::unique_ptr<COJson> parseBody(const COBuffer& body) {
    if (body.getLength() == 0) return nullptr;
    // By its length: what stands after a zero byte is part of the body, and makes it no document.
    auto json = std::make_unique<COJson>(&body);
    return isValid(json.get()) ? std::move(json) : nullptr;
}

}  // namespace

int CSRestAction::sendGetRequest(CMRestGetRequest* request, CMRestResourceResponse** out) {
    CMRestRequest general = startRequest("GET", *request);
    applyStreaming(*request, general);
    return sendRequestWithServiceCheck(&general, out);
}

int CSRestAction::sendGetDownloadRequest(CMRestGetDownloadRequest* request, CMRestGetDownloadResponse** out) {
    CMRestRequest general = startRequest("GET", *request);
    general.setRequestType(RequestType::Download);
    general.setDownloadToFilePath(request->getDownloadToFilePath());

    CMRestResourceResponse* answer = nullptr;
    const int error = sendRequestWithServiceCheck(&general, &answer);
    auto response = std::make_unique<CMRestGetDownloadResponse>();
    copyHead(*own(answer), *response);
    response->setDownloadToFilePath(request->getDownloadToFilePath());
    *out = response.release();
    return error;
}

int CSRestAction::sendPostRequest(CMRestPostRequest* request, CMRestResourceResponse** out) {
    CMRestRequest general = startRequest("POST", *request);
    if (!applyPostBody(*request, general)) return refuseBody(out);
    applyStreaming(*request, general);
    return sendRequestWithServiceCheck(&general, out);
}

int CSRestAction::sendPostStreamRequest(CMRestPostRequest* request, CMRestResourceResponse** out) {
    return sendPostRequest(request, out);
}

int CSRestAction::sendPostUploadRequest(CMRestPostUploadRequest* request, CMRestResourceResponse** out) {
    CMRestRequest general = startRequest("POST", *request);
    general.addFieldParams(request->getFieldParams());
    if (!applyUpload(*request, general)) return refuseBody(out);
    return sendRequestWithServiceCheck(&general, out);
}

int CSRestAction::sendPutRequest(CMRestPutRequest* request, CMRestResourceResponse** out) {
    return sendUpdate("PUT", *request, out);
}

int CSRestAction::sendPutUploadRequest(CMRestPutUploadRequest* request, CMRestResourceResponse** out) {
    CMRestRequest general = startRequest("PUT", *request);
    if (!applyUpload(*request, general)) return refuseBody(out);
    return sendRequestWithServiceCheck(&general, out);
}

int CSRestAction::sendPatchRequest(CMRestPatchRequest* request, CMRestResourceResponse** out) {
    return sendUpdate("PATCH", *request, out);
}

int CSRestAction::sendDeleteRequest(CMRestDeleteRequest* request, CMRestResourceResponse** out) {
    CMRestRequest general = startRequest("DELETE", *request);
    if (!applyJsonBody(*request, general)) return refuseBody(out);
    applyStreaming(*request, general);
    return sendRequestWithServiceCheck(&general, out);
}

CMRestRequest CSRestAction::startRequest(const char* method, QZ::Rest::VerbRequest& model) const {
    CMRestRequest request;
    request.setSessionReuseID(model.getSessionReuseID());
    request.setURL(model.getURL());
    request.addQueryParams(model.getQueryParams());
    request.setHTTPMethod(method);
    if (session_) {
        const std::string authorization = session_->getAuthorizationHeaderValue();
        if (!authorization.empty()) request.addHeaderParam("Authorization", authorization);
        request.addHeaderParams(session_->getHeaderParams());
    }
    request.addHeaderParams(model.getHeaderParams());
    return request;
}

int CSRestAction::sendUpdate(const char* method, QZ::Rest::JsonRequest& model, CMRestResourceResponse** out) {
    CMRestRequest general = startRequest(method, model);
    general.setContentType(kFormType);
    if (!applyJsonBody(model, general)) return refuseBody(out);
    applyStreaming(model, general);
    return sendRequestWithServiceCheck(&general, out);
}

int CSRestAction::sendRequestWithServiceCheck(ICMRestRequest* request, CMRestResourceResponse** out) {
    CMRestResponse* received = nullptr;
    int error = sendRequestGeneral(request, &received);
    const auto answer = own(received);

    auto response = std::make_unique<CMRestResourceResponse>();
    if (answer) {
        copyHead(*answer, *response);
        // A download's body is here only when it was refused: the file is then as it was.
        response->setJson(parseBody(*answer->getBuffer()).release());
        response->getBuffer()->moveFromBuffer(*answer->getBuffer());
        error = checkHTTPStatus(answer->getStatusCode(), "rest200601182101");
    }
    *out = response.release();
    return error;
}

int CSRestAction::refuseBody(CMRestResourceResponse** out) const {
    *out = new CMRestResourceResponse();
    return fail(app_, "The JSON body nests too deep to be written.");
}

int CSRestAction::checkHTTPStatus(int status, const std::string& codeText) const {
    return isSuccess(status) ? 0 : fail(app_, std::to_string(status) + ':' + codeText);
}
