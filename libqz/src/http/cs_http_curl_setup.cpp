// Turning a request into libcurl's headers, form and options.
#include <qz/core/libqz_log.h>
#include <qz/files/ics_file_service.h>
#include <qz/security/ics_security_center.h>
#include <qz/text/ics_data_converter.h>

#include "core/ascii.h"
#include "http/cs_http_curl.h"
#include "platform/file_system.h"
#include "platform/native_path.h"

using platform::NativePath;

int CSHTTP_CURL::setupRequest(CMHTTPRequest* request) {
    request_ = nullptr;
    if (!easy_ || !request) return failHttp("600 Cannot initializes http");

    session_->resetFor(this);
    headers_.reset();
    form_.reset();
    lastFormPart_ = nullptr;

    request_ = request;
    int error = checkSingleLine(request->getMethod());
    // libcurl would read the URL only up to it, and so ask for another resource.
    if (!error && request->getURL().find('\0') != std::string::npos) error = failHttp("600 Zero byte in a URL");
    if (!error) error = buildHeaders();
    if (!error) error = buildForm();
    if (!error) error = setupOptions();
    if (error) request_ = nullptr;
    return error;
}

int CSHTTP_CURL::checkSingleLine(std::string_view text) const {
    constexpr std::string_view kBreaks("\r\n\0", 3);
    // The text is not quoted, since a header may hold a secret.
    return text.find_first_of(kBreaks) == std::string_view::npos
               ? 0
               : failHttp("600 Line break or zero byte in a method or header");
}

int CSHTTP_CURL::buildHeaders() {
    // The empty "Expect" keeps libcurl from asking for a 100-continue.
    std::vector<std::string> lines = {"Expect:", "Pragma: no-cache",
                                      "Cache-Control: no-cache, no-store, must-revalidate"};
    if (sendsContentType() && !request_->getContentType().empty()) {
        lines.push_back("Content-Type: " + request_->getContentType());
    }
    for (const auto& [name, value] : request_->getHeaderParams()) lines.emplace_back(name).append(": ").append(value);

    // libcurl walks the list from the node that it is given to its end: given the last one, each
    // header costs the same however many came before.
    curl_slist* last = nullptr;
    for (const std::string& line : lines) {
        if (const int error = checkSingleLine(line)) return error;
        curl_slist* list = curl().slistAppend(last, line.c_str());
        if (!list) return toError(CURLE_OUT_OF_MEMORY, "http_setup_options");
        if (!headers_) headers_.reset(list);
        last = last ? last->next : list;
    }
    return 0;
}

int CSHTTP_CURL::checkFormPartName(std::string_view text) const {
    return text.find('\0') == std::string_view::npos ? 0 : failHttp("600 Zero byte in the name of a form part");
}

std::string CSHTTP_CURL::toFormPartName(std::string_view text) {
    std::string name;
    for (const char byte : text) {
        if (byte == '\r') {
            name += "%0D";
        } else if (byte == '\n') {
            name += "%0A";
        } else {
            name += byte;
        }
    }
    return name;
}

int CSHTTP_CURL::buildForm() {
    for (const auto& [name, value] : request_->getFieldParams()) {
        if (const int error = checkFormPartName(name)) return error;
        const int error = addFormPart(CURLFORM_COPYNAME, toFormPartName(name).c_str(), CURLFORM_COPYCONTENTS,
                                      value.c_str(), CURLFORM_CONTENTLEN, static_cast<curl_off_t>(value.size()));
        if (error) return error;
    }
    return 0;
}

namespace {

/// The path of a file URL as libcurl reads it ("file:///p", "file://localhost/p", "file:/p"); empty
/// for a URL of another scheme.
std::string filePathOf(QZ::ICSAppFactory* app, std::string_view url) {
    constexpr std::string_view kScheme = "file:";
    if (url.size() < kScheme.size() || !ascii::equalIgnoringCase(url.substr(0, kScheme.size()), kScheme)) return {};
    url.remove_prefix(kScheme.size());
    if (url.starts_with("//")) url.remove_prefix(std::min(url.find('/', 2), url.size()));
    url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
    return app->obtainCSDataConverterFactory()->obtainCSDataConverter()->decodeFromURLComponent(std::string(url),
                                                                                                false);
}

}  // namespace

int CSHTTP_CURL::checkFilesToRead() const {
    std::vector<std::string> paths;
    // Over the file protocol the URL names a file that libcurl opens: to read, or to write an upload.
    if (std::string path = filePathOf(app_, request_->getURL()); !path.empty()) paths.push_back(std::move(path));
    if (!request_->getCookieKey().empty()) paths.push_back(request_->getCookieKey());
    if (request_->getUseCertificate()) paths.insert(paths.end(), {request_->getCertPath(), request_->getCertKeyPath()});
    if (request_->getVerifyCACertificate()) paths.push_back(certificateBundle());
    for (const std::string& path : paths) {
        if (const int error = checkRegularFile(path)) return error;
    }
    return 0;
}

int CSHTTP_CURL::checkRegularFile(const std::string& path) const {
    // libcurl and OpenSSL open the path as it stands, and would wait for a pipe's writer for good,
    // past every time-out and a cancel. A missing file is for them to report.
    const NativePath native(path);
    if (platform::isFile(native) && !platform::holdsRegularFile(native)) {
        return failHttp("600 Not a regular file: " + path);
    }
    return 0;
}

int CSHTTP_CURL::setupOptions() {
    if (const int error = checkFilesToRead()) return error;
    CurlOptions options(easy_);
    options.set(CURLOPT_NOSIGNAL, true);
    options.set(CURLOPT_URL, request_->getURL());
    options.set(CURLOPT_CONNECTTIMEOUT, request_->getConnectTimeout());
    options.set(CURLOPT_TIMEOUT, request_->getRequestTimeout());
    options.set(CURLOPT_ACCEPT_ENCODING, "gzip,deflate");
    // The body is decoded as it arrives, by ours: libcurl does not notice a gzip stream that stops early.
    options.set(CURLOPT_HTTP_CONTENT_DECODING, false);
    options.set(CURLOPT_HTTPHEADER, headers_.get());
    setupMethod(options);
    setupBody(options);
    setupCallbacks(options);
    setupSecurity(options);
    if (request_->getUseProxy()) setupProxy(options);

    if (const NativePath cookies = request_->getCookieKey(); !cookies.str().empty()) {
        options.set(CURLOPT_COOKIEJAR, cookies.str());
        options.set(CURLOPT_COOKIEFILE, cookies.str());
    }
    return toError(options.result(), "http_setup_options");
}

void CSHTTP_CURL::setupMethod(CurlOptions& options) {
    const std::string method = request_->getMethod();
    const auto is = [&](std::string_view name) { return ascii::equalIgnoringCase(method, name); };

    if (is("POST") || is("PUT") || is("PATCH")) {
        // Readers of forms undo backslashes in quoted names, but take a %22 for what it says. Before
        // 7.81, libcurl knew no other way.
        options.setWhereKnown(CURLOPT_MIME_OPTIONS, CURLMIMEOPT_FORMESCAPE);
        attachForm(options);
    }
    if (is("HEAD")) {
        options.set(CURLOPT_NOBODY, true);
    } else if (!is("POST") && !is("GET") && !method.empty()) {
        options.set(CURLOPT_CUSTOMREQUEST, is("PATCH") ? "PATCH" : method.c_str());
    }
}

void CSHTTP_CURL::setupBody(CurlOptions& options) {
    const std::string body = request_->getHTTPBody();
    if (body.empty() || !request_->getFieldParams().empty()) return;
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Bytes of a stated length, which may hold zero bytes.
    options.set(CURLOPT_COPYPOSTFIELDS, body.data());
}

void CSHTTP_CURL::setupSecurity(CurlOptions& options) const {
    if (request_->getUseAuthPassword()) {
        options.set(CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        options.set(CURLOPT_USERNAME, request_->getAuthUserName());
        options.set(CURLOPT_PASSWORD, decipher(request_->getAuthPassword()));
    }
    if (request_->getUseCertificate()) {
        options.set(CURLOPT_SSLCERT, NativePath(request_->getCertPath()).str());
        options.set(CURLOPT_SSLKEY, NativePath(request_->getCertKeyPath()).str());
        options.set(CURLOPT_KEYPASSWD, decipher(request_->getCertPassphrase()));
    }

    const bool verifies = request_->getVerifyCACertificate();
    options.set(CURLOPT_SSL_VERIFYPEER, verifies);
    options.set(CURLOPT_SSL_VERIFYHOST, verifies ? 2 : 0);
    if (!verifies) return;
    options.set(CURLOPT_CAINFO, NativePath(certificateBundle()).str());
    // The bundle alone counts, not a folder of authorities that libcurl was built with.
    options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

void CSHTTP_CURL::setupProxy(CurlOptions& options) const {
    options.set(CURLOPT_PROXYTYPE,
                request_->getProxyType() == QZ::HTTP::ProxyType::SOCKS5 ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP);
    options.set(CURLOPT_PROXY, request_->getProxyHost());
    options.set(CURLOPT_PROXYPORT, request_->getProxyPort());
    options.set(CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    options.set(CURLOPT_PROXYUSERNAME, request_->getProxyUserName());
    options.set(CURLOPT_PROXYPASSWORD, decipher(request_->getProxyPassword()));
}

std::string CSHTTP_CURL::decipher(const std::string& stored) const {
    if (stored.empty()) return {};
    return app_->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter()->decryptFromHexWithDefaultKey(stored);
}

std::string CSHTTP_CURL::certificateBundle() const {
    if (!request_->getCertCAPath().empty()) return request_->getCertCAPath();
    const auto files = own(app_->obtainCSFileServiceFactory()->create());
    const std::string folder = files->obtainAppBundleDirectory();
    if (folder.empty()) qzLogCritical("http | http_curl:setup_options:empty ca path");
    return files->appendPathComponent(folder, "cacert.pem");
}

void CSHTTP_CURL::releaseForm(curl_httppost* form) {
    if (curl().isLoaded()) curl().formFree(form);
}

void CSHTTP_CURL::releaseList(curl_slist* list) {
    if (curl().isLoaded()) curl().slistFreeAll(list);
}
