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

void clearOptions(CURL* easy) {
    // The reset of libcurl 7.88 loses the list of cookie files without freeing it.
    curl().easySetopt(easy, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    curl().easyReset(easy);
}

}  // namespace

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
    : CMHTTPSession(sharedData), easy_(curl().isLoaded() ? curl().easyInit() : nullptr) {}

void CMHTTPSession_CURL::resetFor(const ICSHTTP* transfer) {
    clearOptions(easy_.get());
    // Each time, because clearing the cookie files also takes the handle off the shared cookies.
    if (const auto* shared = dynamic_cast<CMHTTPSessionSharedData_CURL*>(sharedData_)) {
        curl().easySetopt(easy_.get(), CURLOPT_SHARE, shared->getCurlShare());
    }
    transfer_ = transfer;
}

void CMHTTPSession_CURL::release(CURL* easy) {
    if (!curl().isLoaded()) return;
    const platform::BrokenPipeGuard guard;
    // The options still point into the last transfer, which is gone.
    clearOptions(easy);
    curl().easyCleanup(easy);
}
