#pragma once
// An owned libcurl client: curl_easy_cleanup runs once, on every path out.
#include <memory>

#include <curl/curl.h>

#include "core/curl_init.h"

namespace core {

struct CurlCleanup {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// A new client after libcurl's global set-up; empty when libcurl cannot make one.
inline CurlHandle makeCurl() {
    ensureCurl();
    return CurlHandle(curl_easy_init());
}

} // namespace core
