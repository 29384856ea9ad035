#pragma once

// The form interface is the one that every libcurl a host may bring has.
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
