#pragma once
#include <curl/curl.h>

namespace core {

// libcurl's global set-up, done once before the first client.
inline void ensureCurl() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

} // namespace core
