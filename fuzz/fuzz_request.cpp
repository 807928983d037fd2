// A whole raw request as the server reads it (Beast's parser, the framing
// rules, the head, the guard on the head alone), then the router and the adapter, with a
// scripted runner in place of adb. Invariant: nothing runs adb unless the
// head carried the session code; fields of a trailer must not count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/log.h"
#include "gateway/request_head.h"
#include "gateway/session.h"
#include "core/text.h"
#include "host/routes.h"

namespace http = boost::beast::http;

namespace {
const std::string kCode = "0123456789abcdef0123456789abcdef";
bool ran = false;

gateway::App& app() {
    static gateway::App a = [] {
        core::setLogOutput({[] { return std::string("00:00:00"); }, [](std::string_view) {}});
        gateway::GuardConfig config;
        config.apiPort = 8766;
        config.allowedOrigins = {"http://localhost:8765"};
        config.session = gateway::SessionCode{kCode, gateway::SteadyClock::now() + gateway::kSessionValidity};
        adb::AdbRunner runner = [](core::Seconds, const std::vector<std::string>&) {
            ran = true;
            return adb::RunResult{"List of devices attached\n", std::nullopt};
        };
        return host::buildApp(config, runner, {"35.0.2", true, true});
    }();
    return a;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As the server does: the head first, taken as it stands, then the body.
    http::request_parser<http::string_body> parser;
    parser.header_limit(16384);
    parser.body_limit(gateway::kMaxBody);
    boost::asio::const_buffer rest(data, size);
    boost::beast::error_code ec;
    while (!parser.is_header_done() && rest.size() > 0) {
        size_t used = parser.put(rest, ec);
        if (ec == http::error::need_more) ec = {};
        if (ec || used == 0) return 0;
        rest += used;
    }
    if (!parser.is_header_done() || !gateway::framingSound(parser.get())) return 0;
    const gateway::Request head = gateway::requestFromHead(parser.get());
    gateway::Request req = head;
    ran = false;
    gateway::Response res;
    gateway::HeadVerdict verdict = app().head(req, app().routes->find(req.path).rules, res);
    if (verdict == gateway::HeadVerdict::Answered) {
        if (ran) std::abort();  // a head check never runs adb
        return 0;
    }
    parser.eager(true);
    while (!parser.is_done() && rest.size() > 0) {
        size_t used = parser.put(rest, ec);
        if (ec || used == 0) break;
        rest += used;
    }
    if (parser.is_done() && verdict == gateway::HeadVerdict::ReadBody) req.body = parser.get().body();
    app().handler(req, res);
    // `head` was taken before the body; the parser's fields now also hold any trailer.
    bool inHead = false;
    for (const auto& [k, v] : head.headers)
        if (core::equalIgnoringAsciiCase(k, "X-Korvane-Session") && v == kCode) inHead = true;
    if (ran && !inHead) std::abort();
    return 0;
}
