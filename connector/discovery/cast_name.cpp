#include "discovery/cast_name.h"

#include <sstream>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace discovery {

std::string castDisplayName(const std::string& name, const std::string& manufacturer, const std::string& model) {
    std::string details(core::trimSpace(manufacturer + " " + model));
    if (details.empty()) return name;
    if (core::contains(name, details)) return name;
    if (name.empty()) return details;
    return name + " – " + details;
}

namespace {
// A member that is missing or null reads as empty; another type is a decoding failure.
bool readText(const nlohmann::json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}
} // namespace

std::string castNameFromBody(std::string_view body) {
    body = body.substr(0, kCastBodyLimit);
    std::istringstream in{std::string(body)};
    nlohmann::json value;
    try {
        in >> value;
    } catch (const nlohmann::json::exception&) {
        return "";
    }
    if (value.is_null()) return "";
    if (!value.is_object()) return "";
    std::string name, manufacturer, model;
    if (!readText(value, "name", name)) return "";
    auto info = value.find("device_info");
    if (info != value.end() && !info->is_null()) {
        if (!info->is_object()) return "";
        if (!readText(*info, "manufacturer", manufacturer) || !readText(*info, "model_name", model)) return "";
    }
    return castDisplayName(name, manufacturer, model);
}

namespace {
// Called from libcurl's C frames, so nothing may be thrown through it: a
// failed allocation aborts the transfer instead, and the name stays empty.
size_t onCastBody(char* data, size_t, size_t len, void* user) {
    auto* b = static_cast<std::string*>(user);
    size_t take = std::min(len, kCastBodyLimit - b->size());
    try {
        b->append(data, take);
    } catch (const std::exception&) {
        return 0;
    }
    return take == len ? len : 0;  // stop reading past 64 KiB
}
} // namespace

core::CurlHandle castRequest(const std::string& host, std::string& body) {
    std::string url = "http://" + host + ":8008/setup/eureka_info?params=name,device_info";
    core::CurlHandle client = core::makeCurl();
    CURL* curl = client.get();
    if (!curl) return client;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(kNameProbeLimit.count()));
    // A device answers for itself: a redirect could send the probe anywhere
    // the PC reaches, its own loopback services included, so none is followed.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Nor through a proxy of the user's settings: the answer would be the
    // proxy's, and the LAN's addresses would leave the LAN.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onCastBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    return client;
}

std::string castNameOf(CURL* done, const std::string& body) {
    long status = 0;
    curl_easy_getinfo(done, CURLINFO_RESPONSE_CODE, &status);
    // Any other status counts; what matters is that a reply arrived. A
    // redirect's body is not the device's answer.
    if (status == 0 || (status >= 300 && status < 400)) return "";
    return castNameFromBody(body);
}

std::string castName(const std::string& host) {
    std::string body;
    core::CurlHandle client = castRequest(host, body);
    if (!client) return "";
    curl_easy_perform(client.get());
    return castNameOf(client.get(), body);
}

} // namespace discovery
