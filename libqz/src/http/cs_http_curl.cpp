// Running a transfer, and reporting its failures.
#include "http/cs_http_curl.h"

#include <qz/core/libqz_tools_number.h>

#include "core/ascii.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/url_text.h"
#include "platform/broken_pipe_guard.h"

CSHTTP_CURL::CSHTTP_CURL(QZ::ICSAppFactory* app, CMHTTPSession* session)
    : app_(app),
      session_(dynamic_cast<CMHTTPSession_CURL*>(session)),
      easy_(session_ ? session_->getCurl() : nullptr) {}

int CSHTTP_CURL::perform(CMHTTPResponse** response) {
    if (response) *response = nullptr;
    if (!request_ || !response || !session_->isSetUpFor(this)) return failHttp("600 Request is not set up");
    // A file may have been replaced since the set-up.
    if (const int error = checkFilesToRead()) return error;
    if (const int error = beginTransfer()) return error;

    response_ = std::make_unique<CMHTTPResponse>();
    decoder_.reset();
    isBodyDamaged_ = false;
    CURLcode code = run();
    // A body cut short within its coding has arrived no more whole than one cut short of its length.
    if (isBodyDamaged_ || (code == CURLE_OK && !decoder_.isComplete())) code = CURLE_BAD_CONTENT_ENCODING;
    const int cookieError = saveCookies();
    auto received = std::move(response_);
    const int closingError = endTransfer(code == CURLE_OK && cookieError == 0);
    if (code != CURLE_OK) {
        ignoreError(app_, cookieError);
        ignoreError(app_, closingError);
        logFailure(code);
        return toError(code, "http_start");
    }
    if (cookieError) {
        ignoreError(app_, closingError);
        return cookieError;
    }
    if (closingError) return closingError;

    long status = 0;
    if (const int error = toError(curl().easyGetinfo(easy_, CURLINFO_RESPONSE_CODE, &status), "http_response")) {
        return error;
    }
    received->setResponseCode(static_cast<int32_t>(status));
    *response = received.release();
    return 0;
}

CURLcode CSHTTP_CURL::run() {
    const platform::BrokenPipeGuard guard;
    setRunning(true);
    const CURLcode code = curl().easyPerform(easy_);
    const bool wasCancelled = setRunning(false);
    // A broken-off connection can look like the end of a body that has no stated length.
    return wasCancelled ? CURLE_ABORTED_BY_CALLBACK : code;
}

int CSHTTP_CURL::saveCookies() const {
    if (request_->getCookieKey().empty()) return 0;
    // libcurl reads the file once more and then writes it, and the transfer may have given time to
    // put a pipe in its place.
    if (const int error = checkRegularFile(request_->getCookieKey())) return error;
    // By itself libcurl writes the cookie file only when the handle is cleaned up.
    CurlOptions(easy_).set(CURLOPT_COOKIELIST, "FLUSH");
    return 0;
}

bool CSHTTP_CURL::setRunning(bool isRunning) {
    const std::lock_guard lock(runMutex_);
    isRunning_ = isRunning;
    session_->sockets().resume();
    return isCancelled_.exchange(false);
}

int CSHTTP_CURL::cancel() {
    const std::lock_guard lock(runMutex_);
    if (isRunning_) {
        isCancelled_ = true;
        session_->sockets().interrupt();
    }
    return 0;
}

void CSHTTP_CURL::setupCallbacks(CurlOptions& options) {
    using platform::LentSockets;
    constexpr size_t kRefused = CURL_WRITEFUNC_ERROR;

    options.set(CURLOPT_OPENSOCKETDATA, &session_->sockets());
    options.set(
        CURLOPT_OPENSOCKETFUNCTION, +[](void* sockets, curlsocktype, curl_sockaddr* address) {
            return withoutThrowing<curl_socket_t>(CURL_SOCKET_BAD, [&] {
                return static_cast<LentSockets*>(sockets)->open(address->family, address->socktype, address->protocol);
            });
        });
    options.set(CURLOPT_CLOSESOCKETDATA, &session_->sockets());
    options.set(
        CURLOPT_CLOSESOCKETFUNCTION, +[](void* sockets, curl_socket_t socket) {
            static_cast<LentSockets*>(sockets)->close(socket);
            return 0;
        });

    options.set(CURLOPT_WRITEDATA, this);
    options.set(
        CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t size, void* self) {
            const auto store = [&] {
                return static_cast<CSHTTP_CURL*>(self)->receiveBody({data, size}) ? size : kRefused;
            };
            return withoutThrowing(kRefused, store);
        });
    options.set(CURLOPT_HEADERDATA, this);
    options.set(
        CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t size, void* self) {
            return withoutThrowing(kRefused, [&] {
                static_cast<CSHTTP_CURL*>(self)->addHeader({data, size});
                return size;
            });
        });

    options.set(CURLOPT_NOPROGRESS, false);
    options.set(CURLOPT_XFERINFODATA, this);
    options.set(
        CURLOPT_XFERINFOFUNCTION,
        +[](void* data, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded) {
            return withoutThrowing(1, [&] {
                const auto& self = *static_cast<CSHTTP_CURL*>(data);
                const auto [total, now] =
                    downloaded > 0 ? std::pair(downloadTotal, downloaded) : std::pair(uploadTotal, uploaded);
                if (self.progressHandler_) self.progressHandler_(static_cast<double>(total), static_cast<double>(now));
                return self.isCancelled_ ? 1 : 0;
            });
        });
}

bool CSHTTP_CURL::receiveBody(std::string_view bytes) {
    bool isStored = true;
    const bool isDecoded =
        decoder_.feed(bytes, [&](std::string_view decoded) { return isStored = storeBody(decoded); });
    if (!isDecoded && isStored) isBodyDamaged_ = true;
    return isDecoded;
}

bool CSHTTP_CURL::storeBody(std::string_view bytes) {
    if (!appendToBody(bytes)) return false;
    if (dataHandler_) dataHandler_(bytes.data(), bytes.size());
    return true;
}

bool CSHTTP_CURL::appendToBody(std::string_view bytes, size_t maximum) {
    constexpr size_t kReserveStep = 1 << 20;
    COQuickBinaryBuffer& body = *response_->getBuffer();
    const size_t length = body.getLength() + bytes.size();
    if (length > maximum) return false;
    if (length > body.getReservedLength()) body.reserveMore(kReserveStep);
    // A buffer that cannot grow becomes empty.
    if (length > 0 && !body.getData()) return false;
    body.append(bytes.data(), bytes.size());
    return body.getLength() == length;
}

long CSHTTP_CURL::obtainStatus() const {
    long status = 0;
    return curl().easyGetinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK ? status : 0;
}

bool CSHTTP_CURL::speaksHTTP() const {
    const char* scheme = nullptr;
    // A libcurl too old to say speaks HTTP, as a URL without a scheme does.
    if (curl().easyGetinfo(easy_, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme) return true;
    return ascii::equalIgnoringCase(scheme, "http") || ascii::equalIgnoringCase(scheme, "https");
}

void CSHTTP_CURL::addHeader(std::string_view line) {
    // The status line of each answer, after a redirect too, starts its own set of codings. libcurl hands
    // over no body of an answer that it passes over, so a body that stopped within its coding before
    // such a line stays damaged: the line is a trailer, after the last chunk.
    if (line.starts_with("HTTP/")) {
        if (decoder_.hasStarted() && !decoder_.isComplete()) isBodyDamaged_ = true;
        decoder_.reset();
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = ascii::trim(line.substr(0, colon));
    const std::string_view value = ascii::trim(line.substr(colon + 1));
    if (ascii::equalIgnoringCase(name, "Content-Encoding")) decoder_.addCodings(value);
    response_->getHeaderParams().emplace_back(name, value);
}

int CSHTTP_CURL::failHttp(std::string message) const {
    return failWithCode(app_, kHttpErrorCode, std::move(message));
}

int CSHTTP_CURL::toError(CURLcode code, const char* step) const {
    if (code == CURLE_OK) return 0;
    const bool isUnreachable =
        code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT;
    return failHttp(std::string("600 ") + curl().easyStrerror(code) + " (" + step + ' ' + std::to_string(code) + ")." +
                    (isUnreachable ? " Please check your network connection." : ""));
}

void CSHTTP_CURL::logFailure(CURLcode code) const {
    if (!app_->obtainCSEventLoggerFactory()->obtain()->isEnabled()) return;

    std::string line = "http | ";
    const auto add = [&](const char* label, const std::string& value) { line += label + value + ':'; };
    const auto addInfo = [&](const char* label, CURLINFO info, auto value) {
        if (curl().easyGetinfo(easy_, info, &value) == CURLE_OK) add(label, qzToString(value));
    };
    add("method:", request_->getMethod());
    add("url:", url_text::withoutPassword(request_->getURL()));
    add("err:", curl().easyStrerror(code));
    addInfo("errno:", CURLINFO_OS_ERRNO, 0L);
    // libcurl takes a proxy's login from its URL too.
    if (request_->getUseProxy()) {
        add("pxy:", url_text::withoutPassword(request_->getProxyHost()) + ':' + qzToString(request_->getProxyPort()));
    }
    addInfo("ssl_vrf_res:", CURLINFO_SSL_VERIFYRESULT, 0L);
    if (request_->getUseProxy()) addInfo("pxy_ssl_vrf_res:", CURLINFO_PROXY_SSL_VERIFYRESULT, 0L);
    addInfo("n_look_t:", CURLINFO_NAMELOOKUP_TIME, 0.0);
    addInfo("conn_t:", CURLINFO_CONNECT_TIME, 0.0);
    addInfo("ssl_conn_t:", CURLINFO_APPCONNECT_TIME, 0.0);
    addInfo("total_t:", CURLINFO_TOTAL_TIME, 0.0);
    qzLogCritical(line);
}
