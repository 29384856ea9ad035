#pragma once

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include <qz/http/cm_http_request.h>
#include <qz/json/ico_json_value.h>

// What the REST models are made of. No model is synchronised, and every copy of one is deep.

enum class CMRestResponseProtocol : int { Plain = 0, ServerSentEvents };

/// One server-sent event.
struct QZ_API STRestStreamEvent {
    std::string event;
    std::string data;  ///< The data lines joined with "\n", without a "[DONE]".
    std::string id;
    bool done = false;  ///< A data line was "[DONE]". `data` may still hold the lines before it.
};

namespace QZ::Rest {

using HTTP::Params;

/// Runs on the sending thread while the answer arrives, and copies what it keeps of the event. Of its
/// client it may call `cancelRequest` alone. An exception that leaves it fails the request.
using StreamEventHandler = std::function<void(const STRestStreamEvent&)>;

inline void append(Params& params, Params more) {
    params.insert(params.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

/// Owns a JSON document or nothing, and copies it with itself.
class QZ_API OwnedJson {
public:
    OwnedJson() = default;
    explicit OwnedJson(ICOJsonValue* document) : document_(document) {}
    OwnedJson(const OwnedJson& other);
    OwnedJson(OwnedJson&&) noexcept = default;
    OwnedJson& operator=(OwnedJson other) noexcept {
        document_ = std::move(other.document_);
        return *this;
    }

    /// A document parsed from the text of `value`. A document that is not valid and was never written
    /// to has no text, so its copy is not valid either.
    static OwnedJson copyOf(ICOJsonValue& value);

    ICOJsonValue* get() const { return document_.get(); }

private:
    std::unique_ptr<ICOJsonValue> document_;
};

}  // namespace QZ::Rest
