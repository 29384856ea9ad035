#pragma once

#include <string>

#include <qz/json/co_json.h>
#include <qz/rest/rest_values.h>

// One model for each verb sender of `ICSRestAction`, which reads it only during the call.

namespace QZ::Rest {

/// What the requests of all verbs have. Each member means what it does in `ICMRestRequest`.
class QZ_API VerbRequest {
public:
    virtual ~VerbRequest() = default;

    virtual void addHeaderParam(const std::string& name, const std::string& value) {
        headerParams_.emplace_back(name, value);
    }
    virtual void addHeaderParams(Params params) { append(headerParams_, std::move(params)); }
    virtual Params& getHeaderParams() { return headerParams_; }

    void* getSessionReuseID() const { return sessionReuseID_; }
    void setSessionReuseID(void* id) { sessionReuseID_ = id; }

    std::string getURL() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }

    void addQueryParam(const std::string& name, const std::string& value) { queryParams_.emplace_back(name, value); }
    void addQueryParams(Params params) { append(queryParams_, std::move(params)); }
    Params& getQueryParams() { return queryParams_; }

    /// Downloads and uploads ignore the protocol and the handler.
    CMRestResponseProtocol getResponseProtocol() const { return responseProtocol_; }
    void setResponseProtocol(CMRestResponseProtocol protocol) { responseProtocol_ = protocol; }
    StreamEventHandler getStreamEventHandler() const { return handler_; }
    void setStreamEventHandler(StreamEventHandler handler) { handler_ = std::move(handler); }

private:
    void* sessionReuseID_ = nullptr;
    std::string url_;
    Params headerParams_;
    Params queryParams_;
    CMRestResponseProtocol responseProtocol_ = CMRestResponseProtocol::Plain;
    StreamEventHandler handler_;
};

/// A request that may have a JSON body.
class QZ_API JsonRequest : public VerbRequest {
public:
    /// The model's own document. It is sent only if it is valid, which it is not before `updateJson`.
    ICOJsonValue* getJson() const { return json_.get(); }
    /// Stores a copy of `value`, which must not be null.
    void updateJson(ICOJsonValue* value) { json_ = OwnedJson::copyOf(*value); }

private:
    OwnedJson json_{new COJson()};
};

/// A multipart request: the part "file", and the fields "file_json", "mode" and "params_json".
template <class Request>
class QZ_API UploadRequest : public Request {
public:
    std::string getUploadFromFilePath() const { return uploadFromFilePath_; }
    void setUploadFromFilePath(std::string path) { uploadFromFilePath_ = std::move(path); }

    /// Sent even when it is empty.
    std::string getMode() const { return mode_; }
    void setMode(std::string mode) { mode_ = std::move(mode); }

    /// Like `getJson` and `updateJson`, but null at first.
    ICOJsonValue* getFileJson() const { return fileJson_.get(); }
    void updateFileJson(ICOJsonValue* value) { fileJson_ = OwnedJson::copyOf(*value); }

    /// Other names for `getJson` and `updateJson`.
    ICOJsonValue* getParamsJson() const { return this->getJson(); }
    void updateParamsJson(ICOJsonValue* value) { this->updateJson(value); }

private:
    std::string uploadFromFilePath_;
    OwnedJson fileJson_;
    std::string mode_;
};

}  // namespace QZ::Rest

class QZ_API CMRestGetRequest : public QZ::Rest::VerbRequest {};

class QZ_API CMRestGetDownloadRequest : public CMRestGetRequest {
public:
    std::string getDownloadToFilePath() const { return downloadToFilePath_; }
    void setDownloadToFilePath(std::string path) { downloadToFilePath_ = std::move(path); }

private:
    std::string downloadToFilePath_;
};

/// Give it one kind of body: form parameters, field parameters or JSON.
class QZ_API CMRestPostRequest : public QZ::Rest::JsonRequest {
public:
    virtual void addFormParam(const std::string& name, const std::string& value) {
        formParams_.emplace_back(name, value);
    }
    virtual void addFormParams(QZ::Rest::Params params) { QZ::Rest::append(formParams_, std::move(params)); }
    virtual QZ::Rest::Params& getFormParams() { return formParams_; }

    void addFieldParam(const std::string& name, const std::string& value) { fieldParams_.emplace_back(name, value); }
    void addFieldParams(QZ::Rest::Params params) { QZ::Rest::append(fieldParams_, std::move(params)); }
    QZ::Rest::Params& getFieldParams() { return fieldParams_; }

private:
    QZ::Rest::Params formParams_;
    QZ::Rest::Params fieldParams_;
};

/// Its field parameters are sent too, but not its form parameters.
class QZ_API CMRestPostUploadRequest : public QZ::Rest::UploadRequest<CMRestPostRequest> {};

class QZ_API CMRestPutRequest : public QZ::Rest::JsonRequest {};
class QZ_API CMRestPutUploadRequest : public QZ::Rest::UploadRequest<CMRestPutRequest> {};
class QZ_API CMRestDeleteRequest : public QZ::Rest::JsonRequest {};
class QZ_API CMRestPatchRequest : public QZ::Rest::JsonRequest {};
