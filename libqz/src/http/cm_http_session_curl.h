#pragma once

#include <qz/http/cm_http_session.h>

#include "core/curl_library.h"
#include "core/own.h"
#include "platform/lent_sockets.h"

/// Returns a handle to its default options. It keeps its connections and the cookies that it shares.
void resetOptions(CURL* easy);

class CMHTTPSessionSharedData_CURL final : public CMHTTPSessionSharedData {
public:
    CMHTTPSessionSharedData_CURL();

    /// Null when libcurl was not loaded.
    CURLSH* getCurlShare() const { return share_.get(); }

private:
    static void release(CURLSH* share);

    Handle<CURLSH, release> share_;
};

class CMHTTPSession_CURL final : public CMHTTPSession {
public:
    explicit CMHTTPSession_CURL(CMHTTPSessionSharedData* sharedData);

    /// Null when libcurl was not loaded.
    CURL* getCurl() const { return easy_.get(); }

    /// These belong to the session, because a connection outlives the transfer that opened it.
    platform::LentSockets& sockets() { return sockets_; }

private:
    static void release(CURL* easy);

    platform::LentSockets sockets_;
    Handle<CURL, release> easy_;
};
