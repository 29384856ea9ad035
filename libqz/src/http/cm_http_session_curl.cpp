#include "http/cm_http_session_curl.h"

#include <mutex>

#include "platform/broken_pipe_guard.h"

namespace {

/// One for every share and every kind of data, some of which libcurl locks while it holds another.
std::recursive_mutex shareMutex;

void lockShare(CURL*, curl_lock_data, curl_lock_access, void*) {
    shareMutex.lock();
}

void unlockShare(CURL*, curl_lock_data, void*) {
    shareMutex.unlock();
}

}  // namespace

void resetOptions(CURL* easy) {
    // libcurl 7.88 loses its list of cookie files in a reset, unless that is emptied first.
    curl().easySetopt(easy, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    curl().easyReset(easy);
}

CMHTTPSessionSharedData_CURL::CMHTTPSessionSharedData_CURL()
    : share_(curl().isLoaded() ? curl().shareInit() : nullptr) {
    if (!share_) return;
    curl().shareSetopt(share_.get(), CURLSHOPT_LOCKFUNC, lockShare);
    curl().shareSetopt(share_.get(), CURLSHOPT_UNLOCKFUNC, unlockShare);
    for (const auto data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        curl().shareSetopt(share_.get(), CURLSHOPT_SHARE, data);
    }
}

void CMHTTPSessionSharedData_CURL::release(CURLSH* share) {
    if (curl().isLoaded()) curl().shareCleanup(share);
}

CMHTTPSession_CURL::CMHTTPSession_CURL(CMHTTPSessionSharedData* sharedData)
    : CMHTTPSession(sharedData), easy_(curl().isLoaded() ? curl().easyInit() : nullptr) {
    const auto* shared = dynamic_cast<CMHTTPSessionSharedData_CURL*>(sharedData_);
    if (easy_ && shared) curl().easySetopt(easy_.get(), CURLOPT_SHARE, shared->getCurlShare());
}

void CMHTTPSession_CURL::release(CURL* easy) {
    if (!curl().isLoaded()) return;
    const platform::BrokenPipeGuard guard;
    // The options still point into the last transfer, which is gone.
    resetOptions(easy);
    curl().easyCleanup(easy);
}
