#pragma once

#include <string>

#include <qz/core/co_buffer.h>
#include <qz/rest/rest_values.h>

namespace QZ::Rest {

/// What every response has.
class QZ_API Response {
public:
    virtual ~Response() = default;

    virtual Params& getHeaderParams() { return headerParams_; }

    /// 0 when no answer arrived.
    int getStatusCode() const { return statusCode_; }
    void setStatusCode(int statusCode) { statusCode_ = statusCode; }

    /// The library's transfers leave it empty: the server's "Content-Type" is among the headers.
    std::string getContentType() const { return contentType_; }
    void setContentType(std::string contentType) { contentType_ = std::move(contentType); }

private:
    Params headerParams_;
    int statusCode_ = 0;
    std::string contentType_;
};

/// A response whose body is in memory.
class QZ_API BufferedResponse : public Response {
public:
    BufferedResponse() = default;
    BufferedResponse(const BufferedResponse&) = default;
    BufferedResponse& operator=(const BufferedResponse& other);

    /// Never null, and the response's own.
    COQuickBinaryBuffer* getBuffer() { return &buffer_; }
    const COQuickBinaryBuffer* getBuffer() const { return &buffer_; }
    std::string getBufferString() const { return buffer_.toString(); }

private:
    COQuickBinaryBuffer buffer_;
};

}  // namespace QZ::Rest

/// The answer to a general request.
class QZ_API CMRestResponse : public QZ::Rest::BufferedResponse {};

/// The answer to a verb sender.
class QZ_API CMRestResourceResponse : public QZ::Rest::BufferedResponse {
public:
    /// Copies the status and the content type, and takes the body and the JSON. Headers stay where they are.
    virtual void moveFromResponse(CMRestResourceResponse& other);

    /// The body as a document, which is the response's own; null if the body is not JSON.
    ICOJsonValue* getJson() const { return json_.get(); }
    /// Takes ownership.
    void setJson(ICOJsonValue* json);

private:
    QZ::Rest::OwnedJson json_;
};

/// The answer to a download, whose body is in a file.
class QZ_API CMRestGetDownloadResponse : public QZ::Rest::Response {
public:
    /// Copies all but the headers.
    virtual void moveFromResponse(CMRestGetDownloadResponse& other);

    std::string getDownloadToFilePath() const { return downloadToFilePath_; }
    void setDownloadToFilePath(std::string path) { downloadToFilePath_ = std::move(path); }

private:
    std::string downloadToFilePath_;
};
