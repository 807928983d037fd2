// A whole raw request as the server reads it (Beast's parser, the framing
// rules, the head), then the guard, the router and the adapter, with a
// scripted runner in place of adb. Invariant: nothing runs adb unless the
// request carried the session code in its head.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/log.h"
#include "gateway/request_head.h"
#include "gateway/session.h"
#include "host/routes.h"

namespace http = boost::beast::http;

namespace {
const std::string kCode = "0123456789abcdef0123456789abcdef";
bool ran = false;

gateway::Handler& app() {
    static gateway::Handler h = [] {
        core::setLogOutput({[] { return std::string("00:00:00"); }, [](std::string_view) {}});
        gateway::GuardConfig config;
        config.apiPort = 8766;
        config.allowedOrigins = {"http://localhost:8765"};
        config.session = gateway::SessionCode{kCode, gateway::SteadyClock::now() + gateway::kSessionValidity};
        adb::AdbRunner runner = [](core::Seconds, const std::vector<std::string>&) {
            ran = true;
            return adb::RunResult{"List of devices attached\n", std::nullopt};
        };
        return host::buildApp(config, runner, "35.0.2");
    }();
    return h;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(16384);
    parser.body_limit(gateway::kMaxBody);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(data, size), ec);
    if (ec && !parser.is_header_done()) return 0;
    if (!gateway::framingSound(parser.get())) return 0;
    gateway::Request req = gateway::requestFromHead(parser.get());
    if (parser.is_done()) req.body = parser.get().body();
    ran = false;
    gateway::Response res;
    app()(req, res);
    if (ran && req.header("X-Korvane-Session") != kCode) std::abort();
    return 0;
}
