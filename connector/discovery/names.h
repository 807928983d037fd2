#pragma once
// Names for a device found on the network: its Cast device information
// (HTTP on port 8008) or its reverse DNS name. Empty when there is none.
#include <chrono>
#include <string>
#include <string_view>

#include "core/curl_handle.h"

namespace discovery {

inline constexpr std::chrono::milliseconds kNameProbeLimit{1500};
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
// On the process's shared lookup threads (discovery/lookups.h), at most 1.5 s.
std::string hostName(const std::string& ip);

// One trailing dot removed.
std::string withoutTrailingDot(std::string name);

} // namespace discovery
