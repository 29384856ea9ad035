#pragma once

#include <memory>

#include <qz/http/ics_http.h>
#include <qz/rest/ics_rest_action.h>

#include "core/locks.h"

class CSRestAction final : public ICSRestAction {
public:
    CSRestAction(QZ::ICSAppFactory* app, ICMRestGlobalSettings* settings, CMRestSession* session);

    int sendPatchRequest(CMRestPatchRequest* request, CMRestResourceResponse** out) override;
    int sendDeleteRequest(CMRestDeleteRequest* request, CMRestResourceResponse** out) override;
    int sendPutUploadRequest(CMRestPutUploadRequest* request, CMRestResourceResponse** out) override;
    int sendPutRequest(CMRestPutRequest* request, CMRestResourceResponse** out) override;
    int sendPostUploadRequest(CMRestPostUploadRequest* request, CMRestResourceResponse** out) override;
    int sendPostRequest(CMRestPostRequest* request, CMRestResourceResponse** out) override;
    int sendGetDownloadRequest(CMRestGetDownloadRequest* request, CMRestGetDownloadResponse** out) override;
    int sendGetRequest(CMRestGetRequest* request, CMRestResourceResponse** out) override;
    int sendRequest(ICMRestRequest* request, CMRestResponse** out) override;
    int sendPostStreamRequest(CMRestPostRequest* request, CMRestResourceResponse** out) override;
    void cancelRequest() override;

private:
    // From a verb's model to a general request: cs_rest_action_verbs.cpp.
    CMRestRequest startRequest(const char* method, QZ::Rest::VerbRequest& model) const;
    int sendUpdate(const char* method, QZ::Rest::JsonRequest& model, CMRestResourceResponse** out);
    int sendRequestWithServiceCheck(ICMRestRequest* request, CMRestResourceResponse** out);
    /// Gives an empty response and the error of a JSON body that nests too deep to be written.
    int refuseBody(CMRestResourceResponse** out) const;
    int checkHTTPStatus(int status, const std::string& codeText) const;

    // From a general request to a transfer and back: cs_rest_action.cpp.
    int sendRequestGeneral(ICMRestRequest* request, CMRestResponse** out);
    int sendOnSession(CMHTTPSession* session, ICMRestRequest& request, CMRestResponse** out);
    int runTransfer(ICSHTTP& transfer, CMHTTPRequest& httpRequest, ICMRestRequest& request, CMRestResponse** out);
    void applySettings(CMHTTPRequest& httpRequest) const;
    int performCancellably(ICSHTTP& transfer, CMHTTPResponse** out);
    void setTransferInFlight(ICSHTTP* transfer);

    QZ::ICSAppFactory* const app_;
    CMRestGlobalSettings defaultSettings_;
    ICMRestGlobalSettings* const settings_;  ///< Never null.
    CMRestSession* const session_;
    const bool verifyCertificate_;

    /// Held throughout a cancel, which therefore ends before its transfer is deleted and before the
    /// transfer's connection serves another request.
    const std::unique_ptr<ICSSyncLock> cancelMutex_;
    ICSHTTP* transferInFlight_ = nullptr;
};
