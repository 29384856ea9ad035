#pragma once

#include <gmock/gmock.h>

#include <qz/core/libqz_loaders.h>
#include <qz/http/ics_http.h>

#include "support/servers.h"
#include "support/services.h"

namespace test {

struct HttpFixture : testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(qzLoadCurlLibrary()); }

    /// The body, or else the error's message. Leaves the answer in `response`.
    std::string send(CMHTTPRequest& request) {
        const int error = transfer->setupRequest(&request);
        return error ? takeError(error).message : perform();
    }

    std::string perform() {
        CMHTTPResponse* received = nullptr;
        const int error = transfer->perform(&received);
        response.reset(received);
        return error ? takeError(error).message : response->getBuffer()->toString();
    }

    template <class Request = CMHTTPRequest>
    static Request make(const std::string& method, const std::string& url) {
        Request request;
        request.setMethod(method);
        request.setURL(url);
        return request;
    }

    const TempDirectory folder;
    ICSHTTPFactory* const http = app()->obtainCSHTTPFactory();
    const std::unique_ptr<CMHTTPSession> session{http->createHTTPSession()};
    std::unique_ptr<ICSHTTP> transfer{http->createHTTP(session.get())};
    std::unique_ptr<CMHTTPResponse> response;
};

}  // namespace test
