#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <qz/core/co_buffer.h>
#include <qz/http/cm_http_request.h>

/// What a server answered. A copy has a body of its own.
class QZ_API CMHTTPResponse {
public:
    CMHTTPResponse();
    CMHTTPResponse(const CMHTTPResponse& other);
    CMHTTPResponse& operator=(const CMHTTPResponse& other);
    ~CMHTTPResponse();

    /// The body, with any gzip or deflate encoding undone. It belongs to the response.
    COQuickBinaryBuffer* getBuffer() const { return buffer_; }
    /// Takes `buffer`, which may be null. The one held before is not deleted: it is now the caller's.
    void setBuffer(COQuickBinaryBuffer* buffer) { buffer_ = buffer; }

    /// No transfer fills this in: the server's "Content-Type" is among the header parameters.
    std::string getContentType() const { return contentType_; }
    void setContentType(std::string contentType) { contentType_ = std::move(contentType); }

    int32_t getResponseCode() const { return responseCode_; }
    void setResponseCode(int32_t responseCode) { responseCode_ = responseCode; }

    /// Every header line, trimmed, including those of interim answers and of a proxy.
    QZ::HTTP::Params& getHeaderParams() { return headerParams_; }
    const QZ::HTTP::Params& getHeaderParams() const { return headerParams_; }
    void addHeaderParams(const std::string& name, const std::string& value) { headerParams_.emplace_back(name, value); }

private:
    std::string contentType_;
    int32_t responseCode_ = 0;
    QZ::HTTP::Params headerParams_;
    COQuickBinaryBuffer* buffer_;  // Last, so that a constructor that throws leaks nothing.
};
