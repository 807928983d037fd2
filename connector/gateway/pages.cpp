#include "gateway/pages.h"

#include <memory>

#include "core/product.h"
#include "core/text.h"

namespace gateway {

using core::connectorVersion;
using core::productPageUrl;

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

} // namespace gateway
