#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <qz/http/ics_http.h>

#include "http/cm_http_session_curl.h"
#include "http/content_decoder.h"

/// Sets options on a handle until one is refused.
class CurlOptions {
public:
    explicit CurlOptions(CURL* easy) : easy_(easy) {}

    template <class Value>
    void set(CURLoption option, Value value) {
        if (result_ != CURLE_OK) return;
        // The call is variadic, so nothing else widens a number to the long that libcurl reads.
        if constexpr (std::is_enum_v<Value> || (std::is_integral_v<Value> && !std::is_same_v<Value, curl_off_t>)) {
            result_ = curl().easySetopt(easy_, option, static_cast<long>(value));
        } else {
            result_ = curl().easySetopt(easy_, option, value);
        }
    }
    /// libcurl would read a text only up to a zero byte in it, and take what stands before for all of it.
    void set(CURLoption option, const std::string& text) {
        if (text.find('\0') != std::string::npos && result_ == CURLE_OK) result_ = CURLE_BAD_FUNCTION_ARGUMENT;
        set(option, text.c_str());
    }
    /// For an option that an older libcurl may not know, whose behaviour it then has already.
    void setWhereKnown(CURLoption option, long value) {
        if (result_ != CURLE_OK) return;
        result_ = curl().easySetopt(easy_, option, value);
        if (result_ == CURLE_UNKNOWN_OPTION) result_ = CURLE_OK;
    }

    CURLcode result() const { return result_; }

private:
    CURL* const easy_;
    CURLcode result_ = CURLE_OK;
};

/// The transfer that keeps the response body in memory, and the frame of the two that use files.
class CSHTTP_CURL : public ICSHTTP {
public:
    CSHTTP_CURL(QZ::ICSAppFactory* app, CMHTTPSession* session);

    int setupRequest(CMHTTPRequest* request) override;
    void setProgressHandler(std::function<void(double, double)> handler) override {
        progressHandler_ = std::move(handler);
    }
    void setDataHandler(std::function<void(const char*, uint64_t)> handler) override {
        dataHandler_ = std::move(handler);
    }
    int perform(CMHTTPResponse** response) override;
    int cancel() override;

protected:
    // What a download or an upload does differently. An `int` is 0 or an error id.
    virtual bool sendsContentType() const { return true; }
    virtual int buildForm();
    /// Hands the form to libcurl, for the methods that send one.
    virtual void attachForm(CurlOptions& options) { options.set(CURLOPT_HTTPPOST, form_.get()); }
    virtual void setupBody(CurlOptions& options);
    virtual int beginTransfer() { return 0; }
    /// False when the bytes could not be kept.
    virtual bool storeBody(std::string_view bytes);
    /// `isComplete` when libcurl received the whole answer.
    virtual int endTransfer(bool /*isComplete*/) { return 0; }

    /// Adds to the response's body, without calling the data handler; false when it cannot grow, or
    /// would grow past `maximum`.
    bool appendToBody(std::string_view bytes, size_t maximum = SIZE_MAX);
    /// The status of the answer being received, or 0 before its status line.
    long obtainStatus() const;
    /// Whether the answer comes over HTTP or HTTPS, whose statuses say whether it is the resource asked
    /// for; over another protocol, such as file or FTP, a refusal is a failure of the transfer.
    bool speaksHTTP() const;

    template <class... Arguments>
    int addFormPart(Arguments... arguments) {
        curl_httppost* first = form_.release();
        const CURLFORMcode code = curl().formAdd(&first, &lastFormPart_, arguments..., CURLFORM_END);
        form_.reset(first);
        return code == CURL_FORMADD_OK ? 0 : failHttp(std::to_string(600 + code) + " http_add_contents");
    }

    /// Fails for a text that could end its line of the request and start another.
    int checkSingleLine(std::string_view text) const;
    int toError(CURLcode code, const char* step) const;
    int failHttp(std::string message) const;

    /// A name or file name of a form part as browsers write it: the UTF-8 text, never an encoded word,
    /// with its line breaks as %0D and %0A. libcurl quotes it and escapes quotes and backslashes.
    static std::string toFormPartName(std::string_view text);
    /// Fails for a name or file name of a form part that holds a zero byte, where libcurl would end it.
    int checkFormPartName(std::string_view text) const;

    QZ::ICSAppFactory* const app_;
    const CMHTTPRequest* request_ = nullptr;  ///< Null unless the last set-up succeeded, or is running.

private:
    static void releaseForm(curl_httppost* form);
    static void releaseList(curl_slist* list);

    int buildHeaders();
    int setupOptions();
    /// Fails for a file that a dependency opens at one of this request's paths and could wait on.
    int checkFilesToRead() const;
    int checkRegularFile(const std::string& path) const;
    /// Has libcurl write the cookies back, unless the file is no longer one that it could.
    int saveCookies() const;
    void setupMethod(CurlOptions& options);
    void setupCallbacks(CurlOptions& options);
    void setupSecurity(CurlOptions& options) const;
    void setupProxy(CurlOptions& options) const;
    std::string decipher(const std::string& stored) const;
    std::string certificateBundle() const;

    CURLcode run();
    /// Returns whether the transfer was cancelled.
    bool setRunning(bool isRunning);
    void addHeader(std::string_view line);
    bool receiveBody(std::string_view bytes);

    void logFailure(CURLcode code) const;

    CMHTTPSession_CURL* const session_;
    CURL* const easy_;
    Handle<curl_slist, releaseList> headers_;
    Handle<curl_httppost, releaseForm> form_;
    curl_httppost* lastFormPart_ = nullptr;
    std::unique_ptr<CMHTTPResponse> response_;  ///< While `perform` runs.
    std::function<void(double, double)> progressHandler_;
    std::function<void(const char*, uint64_t)> dataHandler_;
    http::ContentDecoder decoder_;  ///< libcurl hands over the body as it came.
    bool isBodyDamaged_ = false;    ///< The body was not in the content codings that its answer named.

    std::mutex runMutex_;  ///< Keeps a late `cancel` away from the session's next transfer.
    bool isRunning_ = false;
    std::atomic<bool> isCancelled_ = false;
};

/// What `step` returns, or `failure` if it throws: an exception must not unwind through libcurl.
template <class Result>
Result withoutThrowing(Result failure, auto step) noexcept {
    try {
        return step();
    } catch (...) {
        return failure;
    }
}
