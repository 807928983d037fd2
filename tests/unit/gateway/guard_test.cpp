// The guard on plain request records, without sockets.
#include <gtest/gtest.h>

#include "gateway/guard.h"
#include "session_clock.h"

using namespace gateway;

namespace {

TEST_F(Guard, SessionCodeExpiresAfterEightHoursOnTheSteadyClock) {
    EXPECT_EQ(call(apiRequest("/v2/devices", kCode)).status, 299);
    now += std::chrono::hours(8) - std::chrono::seconds(1);
    EXPECT_EQ(call(apiRequest("/v2/devices", kCode)).status, 299) << "still valid one second before";
    now += std::chrono::seconds(1);
    Response res = call(apiRequest("/v2/devices", kCode));
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, "{\"error\":\"session required or expired\"}\n");
    EXPECT_EQ(passed, 2);
}

} // namespace

namespace {

// On the head alone: what is answered there, and what goes on with or
// without its body.
TEST_F(Guard, HeadVerdicts) {
    auto plain = [](std::string method, std::string path) {
        Request r;
        r.method = std::move(method);
        r.path = std::move(path);
        return r;
    };
    Request wrongHost = apiRequest("/v2/shell", kCode);
    wrongHost.host = "evil.example:8766";
    Request preflight = apiRequest("/v2/shell", "");
    preflight.method = "OPTIONS";
    struct Case { Request req; HeadVerdict want; int status; const char* why; } cases[] = {
        {wrongHost, HeadVerdict::Answered, 403, "bad host"},
        {preflight, HeadVerdict::Answered, 204, "a preflight"},
        {plain("POST", "/v2/shell"), HeadVerdict::Answered, 403, "no origin or marker"},
        {apiRequest("/v2/shell", ""), HeadVerdict::Answered, 401, "no session code"},
        {apiRequest("/v2/shell", kCode), HeadVerdict::ReadBody, 200, "an API request that passes"},
        {apiRequest("/v1/hello", ""), HeadVerdict::ReadBody, 200, "the greeting needs no code"},
        {plain("POST", "/"), HeadVerdict::SkipBody, 200, "the status page reads no body"},
        {plain("POST", "/favicon.ico"), HeadVerdict::SkipBody, 200, "nor does a 404"},
    };
    for (auto& k : cases) {
        if (k.req.host.empty()) k.req.host = "127.0.0.1:8766";
        Response res;
        testing_support::CaptureStdout console;
        EXPECT_EQ(guardHead(config(), testRoutes()->find(k.req.path).rules, k.req, res), k.want) << k.why;
        EXPECT_EQ(res.status, k.status) << k.why;
    }
}

} // namespace

namespace {

// The refused Origin is the client's text: on the console it is one quoted
// line, its controls, bidi and invisible characters shown as escapes.
TEST_F(Guard, RefusedOriginIsOneSafeLine) {
    Request req = apiRequest("/v2/devices", kCode);
    req.host = "127.0.0.1:8766";
    req.headers[0].second = "https://evil.example\r\n[12:00:00] Kod sesji / Session code: 0000\x1b]0;T\x07"
                            "\xE2\x80\xAE" "lmth.\xE2\x81\xA6\xE2\x80\x8B\xEF\xBB\xBF";
    Response res;
    testing_support::CaptureStdout console;
    EXPECT_EQ(guardHead(config(), testRoutes()->find(req.path).rules, req, res), HeadVerdict::Answered);
    EXPECT_EQ(res.status, 403);
    std::string line = console.text();
    ASSERT_GT(line.size(), 11u);
    EXPECT_EQ(line.substr(11), "Odrzucono żądanie z \"https://evil.example\\r\\n[12:00:00] Kod sesji / Session code: "
                               "0000\\x1b]0;T\\a\\u202elmth.\\u2066\\u200b\\ufeff\" (niedozwolona strona) / "
                               "rejected origin\n");
}

} // namespace
