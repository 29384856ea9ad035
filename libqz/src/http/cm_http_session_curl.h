#pragma once

#include <qz/http/ics_http.h>

#include "core/curl_library.h"
#include "core/own.h"
#include "platform/lent_sockets.h"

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

    /// Clears the handle's options, so that `transfer` can set its own. The handle must not be null.
    void resetFor(const ICSHTTP* transfer);
    bool isSetUpFor(const ICSHTTP* transfer) const { return transfer == transfer_; }

    /// These belong to the session, because a connection outlives the transfer that opened it.
    platform::LentSockets& sockets() { return sockets_; }

private:
    static void release(CURL* easy);

    platform::LentSockets sockets_;
    Handle<CURL, release> easy_;
    const ICSHTTP* transfer_ = nullptr;  ///< Only compared: it may be gone.
};
