#pragma once

// The form interface is the one that every libcurl a host may bring has; the upload's form, whose
// parts are read from files, is a MIME form, since only that one can be rewound.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

/// The entry points of libcurl, which is loaded at run time and never linked. All are null unless
/// the host has called `qzLoadCurlLibrary`.
struct CurlLibrary {
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    void (*easyReset)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLFORMcode (*formAdd)(curl_httppost**, curl_httppost**, ...) = nullptr;
    void (*formFree)(curl_httppost*) = nullptr;
    curl_mime* (*mimeInit)(CURL*) = nullptr;
    void (*mimeFree)(curl_mime*) = nullptr;
    curl_mimepart* (*mimeAddpart)(curl_mime*) = nullptr;
    CURLcode (*mimeName)(curl_mimepart*, const char*) = nullptr;
    CURLcode (*mimeFilename)(curl_mimepart*, const char*) = nullptr;
    CURLcode (*mimeType)(curl_mimepart*, const char*) = nullptr;
    CURLcode (*mimeData)(curl_mimepart*, const char*, size_t) = nullptr;
    CURLcode (*mimeDataCb)(curl_mimepart*, curl_off_t, curl_read_callback, curl_seek_callback, curl_free_callback,
                           void*) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    CURLcode (*globalInit)(long) = nullptr;
    void (*globalCleanup)() = nullptr;
    CURLSH* (*shareInit)() = nullptr;
    CURLSHcode (*shareSetopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    CURLSHcode (*shareCleanup)(CURLSH*) = nullptr;

    bool isLoaded() const { return easyInit != nullptr; }
};

const CurlLibrary& curl();
