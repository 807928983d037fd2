#include "gateway/pages.h"

#include <memory>

#include "core/product.h"
#include "core/text.h"

namespace gateway {

using core::connectorVersion;
using core::productPageUrl;

std::string originOf(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    size_t hostStart = scheme + 3;
    size_t hostEnd = url.find_first_of(":/?#", hostStart);
    return "https://" + url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
}

const std::string& productPageOrigin() {
    static const std::string origin = originOf(productPageUrl);
    return origin;
}


std::string statusPage() {
    return "<!doctype html><meta charset=\"utf-8\"><title>Korvane Pro Connector</title>\n"
           "<body style=\"font:16px system-ui;padding:40px;max-width:640px\">\n"
           "<h1>Korvane Pro Connector " + connectorVersion + " działa</h1>\n"
           "<p>Wróć do strony <a href=\"" + core::htmlEscape(productPageUrl) +
           "\">Korvane Pro for Android by Quelm</a> i przełącz na <b>Telewizor (Wi-Fi)</b>.</p>\n"
           "<p lang=\"en\">Korvane Pro Connector is running. Go back to the page and switch to <b>TV (Wi-Fi)</b>.</p>";
}

void handleStatusPage(const Request&, Response& res) {
    res.set("Content-Type", "text/html; charset=utf-8");
    res.status = 200;
    res.body = statusPage();
}

void handleNotFound(const Request&, Response& res) { httpError(res, 404, "404 page not found"); }

apiFunc handleHello(const GuardConfig& configIn, AdbFacts adb) {
    auto config = std::make_shared<const GuardConfig>(configIn);
    return [config, adb = std::move(adb)](const Request& req, const Body&) {
        bool authenticated = validSession(config->session, req.header(kSessionHeader).value_or(""), config->now());
        std::map<std::string, core::Json> reply{
            {"app", "korvane-pro-connector"},
            {"version", connectorVersion},
            {"sessionRequired", true},
            {"authenticated", authenticated},
        };
        if (authenticated) {
            reply["adbVersion"] = adb.version;
            reply["canPair"] = adb.canPair;
            reply["canMdns"] = adb.canMdns;
        }
        return Reply{200, core::mapObject(reply)};
    };
}

} // namespace gateway
