#include <qz/json/co_json.h>
#include <qz/rest/cm_rest_response.h>

namespace QZ::Rest {

OwnedJson::OwnedJson(const OwnedJson& other) {
    if (other.document_) *this = copyOf(*other.document_);
}

OwnedJson OwnedJson::copyOf(ICOJsonValue& value) {
    // Its text would be "null", which parses: the copy of a request without a body would send one.
    if (value.isNull() && !value.getIsValidJson()) return OwnedJson(new COJson());
    return OwnedJson(new COJson(value.obtainJsonString()));
}

BufferedResponse& BufferedResponse::operator=(const BufferedResponse& other) {
    if (this == &other) return *this;
    Response::operator=(other);
    buffer_ = COQuickBinaryBuffer(other.buffer_);
    return *this;
}

}  // namespace QZ::Rest

void CMRestResourceResponse::moveFromResponse(CMRestResourceResponse& other) {
    if (this == &other) return;
    setStatusCode(other.getStatusCode());
    setContentType(other.getContentType());
    getBuffer()->moveFromBuffer(*other.getBuffer());
    json_ = std::move(other.json_);
}

void CMRestResourceResponse::setJson(ICOJsonValue* json) {
    if (json != json_.get()) json_ = QZ::Rest::OwnedJson(json);
}

void CMRestGetDownloadResponse::moveFromResponse(CMRestGetDownloadResponse& other) {
    setStatusCode(other.getStatusCode());
    setContentType(other.getContentType());
    setDownloadToFilePath(other.getDownloadToFilePath());
}
