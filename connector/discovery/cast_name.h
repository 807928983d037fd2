#pragma once
// A device's name from its Cast device information (HTTP on port 8008).
// Empty when there is none.
#include <string>
#include <string_view>

#include "core/curl_handle.h"
#include "discovery/name_limit.h"

namespace discovery {

inline constexpr size_t kCastBodyLimit = 65536;

// The display name from a device-information reply body (first 64 KiB).
std::string castNameFromBody(std::string_view body);
// The naming rules for a name and the maker's details.
std::string castDisplayName(const std::string& name, const std::string& manufacturer, const std::string& model);

// Empty also for a redirect, which is never followed: a device answers for itself.
std::string castName(const std::string& host);
// The same request, ready to run (on its own or in a multi handle), with the
// body read into `body`; empty when libcurl cannot make a client.
core::CurlHandle castRequest(const std::string& host, std::string& body);
// The name from such a request once it has ended, however it ended.
std::string castNameOf(CURL* done, const std::string& body);

} // namespace discovery
