#include <tuple>

#include <qz/http/cm_http_response.h>

void CMHTTPRequest::removeFieldParams(uint64_t index) {
    if (index < fieldParams_.size()) fieldParams_.erase(fieldParams_.begin() + static_cast<std::ptrdiff_t>(index));
}

CMHTTPResponse::CMHTTPResponse(const CMHTTPResponse& other) {
    *this = other;
}

CMHTTPResponse& CMHTTPResponse::operator=(const CMHTTPResponse& other) {
    if (this == &other) return *this;
    buffer_ = other.buffer_ ? std::make_unique<COQuickBinaryBuffer>(*other.buffer_) : nullptr;
    contentType_ = other.contentType_;
    responseCode_ = other.responseCode_;
    headerParams_ = other.headerParams_;
    return *this;
}

void CMHTTPResponse::setBuffer(COQuickBinaryBuffer* buffer) {
    // The caller has taken the earlier one through getBuffer.
    std::ignore = buffer_.release();
    buffer_.reset(buffer);
}
