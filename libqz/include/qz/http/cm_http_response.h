#pragma once

#include <memory>

#include <qz/core/co_buffer.h>
#include <qz/http/cm_http_request.h>

/// What a transfer received. A copy has a body of its own.
class QZ_API CMHTTPResponse {
public:
    CMHTTPResponse() = default;
    CMHTTPResponse(const CMHTTPResponse& other);
    CMHTTPResponse& operator=(const CMHTTPResponse& other);

    /// The body, decompressed. It belongs to the response.
    COQuickBinaryBuffer* getBuffer() const { return buffer_.get(); }
    /// Takes over `buffer`, which may be null. The earlier one is not deleted: it becomes the caller's.
    void setBuffer(COQuickBinaryBuffer* buffer);

    /// Not filled by a transfer: the server's "Content-Type" is among the headers.
    std::string getContentType() const { return contentType_; }
    void setContentType(std::string text) { contentType_ = std::move(text); }

    /// The HTTP status.
    int32_t getResponseCode() const { return responseCode_; }
    void setResponseCode(int32_t value) { responseCode_ = value; }

    /// In order of arrival, those of interim responses included.
    QZ::HTTP::Params& getHeaderParams() { return headerParams_; }
    const QZ::HTTP::Params& getHeaderParams() const { return headerParams_; }
    void addHeaderParams(const std::string& name, const std::string& value) { headerParams_.emplace_back(name, value); }

private:
    std::unique_ptr<COQuickBinaryBuffer> buffer_ = std::make_unique<COQuickBinaryBuffer>();
    std::string contentType_;
    int32_t responseCode_ = 0;
    QZ::HTTP::Params headerParams_;
};
