#pragma once

#include <string>
#include <tuple>
#include <vector>

#include <qz/rest/rest_values.h>

/// A request of any method, as `ICSRestAction::sendRequest` takes it.
class QZ_API ICMRestRequest {
public:
    enum class RequestType : int { Plain = 0, Download, Upload };

    using Params = QZ::Rest::Params;
    /// The part's name, the file name that the server is told, the local path and the content type.
    /// The file name is sent as it is, never as an encoded word (see `CMHTTPRequestUploadFileParam`).
    using UploadFileParam = std::tuple<std::string, std::string, std::string, std::string>;

    virtual ~ICMRestRequest() = default;

    virtual RequestType getRequestType() = 0;
    /// Requests with the same id, null included, share a pool of the session's pool center.
    virtual void* getSessionReuseID() = 0;
    virtual std::string getURL() = 0;
    virtual std::string getHTTPMethod() = 0;
    virtual std::string getContentType() = 0;
    /// Not sent when there are form or field parameters.
    virtual std::string getHTTPBody() = 0;

    virtual void addHeaderParam(const std::string& name, const std::string& value) = 0;
    virtual void addHeaderParams(Params params) = 0;
    virtual Params& getHeaderParams() = 0;

    /// Encoded, and added to whatever query the URL has.
    virtual void addQueryParam(const std::string& name, const std::string& value) = 0;
    virtual void addQueryParams(Params params) = 0;
    virtual Params& getQueryParams() = 0;

    /// Encoded like a query, and sent as the body.
    virtual void addFormParam(const std::string& name, const std::string& value) = 0;
    virtual void addFormParams(Params params) = 0;
    virtual Params& getFormParams() = 0;

    /// Sent as the fields of a multipart body.
    virtual void addFieldParam(const std::string& name, const std::string& value) = 0;
    virtual void addFieldParams(Params params) = 0;
    virtual Params& getFieldParams() = 0;

    /// Where a `Download` stores the body.
    virtual std::string getDownloadToFilePath() = 0;

    /// The files of an `Upload`. The content type is "application/octet-stream" unless it is given.
    virtual void addUploadFileParam(const std::string& name, const std::string& fileName, const std::string& filePath,
                                    const std::string& contentType) = 0;
    virtual void addUploadFileParam(const std::string& name, const std::string& fileName,
                                    const std::string& filePath) = 0;
    virtual std::vector<UploadFileParam>& getUploadFileParams() = 0;

    /// The handler is called only under `ServerSentEvents`.
    virtual void setResponseProtocol(CMRestResponseProtocol protocol) = 0;
    virtual CMRestResponseProtocol getResponseProtocol() = 0;
    virtual void setStreamEventHandler(QZ::Rest::StreamEventHandler handler) = 0;
    virtual QZ::Rest::StreamEventHandler getStreamEventHandler() = 0;
};

/// A request held as plain values.
class QZ_API CMRestRequest : public ICMRestRequest {
public:
    RequestType getRequestType() override { return requestType_; }
    void setRequestType(RequestType type) { requestType_ = type; }
    void* getSessionReuseID() override { return sessionReuseID_; }
    void setSessionReuseID(void* id) { sessionReuseID_ = id; }
    std::string getURL() override { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    std::string getHTTPMethod() override { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    std::string getContentType() override { return contentType_; }
    void setContentType(std::string contentType) { contentType_ = std::move(contentType); }
    std::string getHTTPBody() override { return body_; }
    void setHTTPBody(std::string body) { body_ = std::move(body); }
    std::string getDownloadToFilePath() override { return downloadPath_; }
    void setDownloadToFilePath(std::string downloadPath) { downloadPath_ = std::move(downloadPath); }

    void addHeaderParam(const std::string& name, const std::string& value) override {
        headerParams_.emplace_back(name, value);
    }
    void addHeaderParams(Params params) override { QZ::Rest::append(headerParams_, std::move(params)); }
    Params& getHeaderParams() override { return headerParams_; }

    void addQueryParam(const std::string& name, const std::string& value) override {
        queryParams_.emplace_back(name, value);
    }
    void addQueryParams(Params params) override { QZ::Rest::append(queryParams_, std::move(params)); }
    Params& getQueryParams() override { return queryParams_; }

    void addFormParam(const std::string& name, const std::string& value) override {
        formParams_.emplace_back(name, value);
    }
    void addFormParams(Params params) override { QZ::Rest::append(formParams_, std::move(params)); }
    Params& getFormParams() override { return formParams_; }

    void addFieldParam(const std::string& name, const std::string& value) override {
        fieldParams_.emplace_back(name, value);
    }
    void addFieldParams(Params params) override { QZ::Rest::append(fieldParams_, std::move(params)); }
    Params& getFieldParams() override { return fieldParams_; }

    void addUploadFileParam(const std::string& name, const std::string& fileName, const std::string& filePath,
                            const std::string& contentType) override {
        uploadFileParams_.emplace_back(name, fileName, filePath, contentType);
    }
    void addUploadFileParam(const std::string& name, const std::string& fileName,
                            const std::string& filePath) override {
        addUploadFileParam(name, fileName, filePath, "application/octet-stream");
    }
    std::vector<UploadFileParam>& getUploadFileParams() override { return uploadFileParams_; }

    void setResponseProtocol(CMRestResponseProtocol protocol) override { responseProtocol_ = protocol; }
    CMRestResponseProtocol getResponseProtocol() override { return responseProtocol_; }
    void setStreamEventHandler(QZ::Rest::StreamEventHandler handler) override { handler_ = std::move(handler); }
    QZ::Rest::StreamEventHandler getStreamEventHandler() override { return handler_; }

private:
    RequestType requestType_ = RequestType::Plain;
    void* sessionReuseID_ = nullptr;
    std::string url_;
    std::string method_;
    std::string contentType_;
    std::string body_;
    Params headerParams_;
    Params queryParams_;
    Params formParams_;
    Params fieldParams_;
    std::string downloadPath_;
    std::vector<UploadFileParam> uploadFileParams_;
    CMRestResponseProtocol responseProtocol_ = CMRestResponseProtocol::Plain;
    QZ::Rest::StreamEventHandler handler_;
};
