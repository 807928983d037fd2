#pragma once
// A guard configuration on a clock the test moves, and a way to send it requests.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "gateway/guard.h"
#include "support/capture_stdout.h"

namespace gateway {

inline const std::string kCode = "0123456789abcdef0123456789abcdef";

// Routes with the rules the guard meets: a page, a greeting that needs no
// session code, and the API below /v1/ and /v2/.
inline std::shared_ptr<const RouteTable> testRoutes() {
    const RouteRules page{.api = false, .needsSession = false, .runsOn = RunsOn::IoThread};
    const RouteRules greeting{.api = true, .needsSession = false, .runsOn = RunsOn::IoThread};
    const RouteRules device{};
    return std::make_shared<const RouteTable>(RouteTable{
        {{"/", nullptr, page}, {"/v1/hello", nullptr, greeting}, {"/v1/", nullptr, device, true},
         {"/v2/", nullptr, device, true}},
        {"", nullptr, page}});
}

struct Guard : ::testing::Test {
    const SteadyClock::time_point start = SteadyClock::time_point(std::chrono::hours(1000));
    SteadyClock::time_point now = start;
    GuardConfig config() {
        GuardConfig c;
        c.apiPort = 8766;
        c.allowedOrigins = {"http://localhost:8765"};
        c.session = SessionCode{kCode, start + kSessionValidity};
        c.now = [this] { return now; };
        return c;
    }
    int passed = 0;
    Response call(Request req) {
        req.host = req.host.empty() ? "127.0.0.1:8766" : req.host;
        Response res;
        testing_support::CaptureStdout console;  // the guard's console lines
        guard(config(), testRoutes(), [this](const Request&, Response& r) { ++passed; r.status = 299; })(req, res);
        return res;
    }
    static Request apiRequest(std::string path, std::string code) {
        Request r;
        r.method = "GET";
        r.path = std::move(path);
        r.headers = {{"Origin", "http://localhost:8765"}, {"X-Korvane-Pro", "1"}};
        if (!code.empty()) r.headers.emplace_back("X-Korvane-Session", code);
        return r;
    }
};

} // namespace gateway
