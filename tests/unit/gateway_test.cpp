// The guard, router and adapter on plain request records, without sockets.
#include <gtest/gtest.h>

#include "gateway/api.h"
#include "gateway/guard.h"
#include "gateway/pages.h"
#include "gateway/router.h"
#include "gateway/session.h"
#include "support/files.h"

using namespace gateway;

namespace {

const std::string kCode = "0123456789abcdef0123456789abcdef";

struct GuardTest : ::testing::Test {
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
        guard(config(), [this](const Request&, Response& r) { ++passed; r.status = 299; })(req, res);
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

TEST_F(GuardTest, SessionCodeExpiresAfterEightHoursOnTheSteadyClock) {
    EXPECT_EQ(call(apiRequest("/v2/devices", kCode)).status, 299);
    now += std::chrono::hours(8) - std::chrono::seconds(1);
    EXPECT_EQ(call(apiRequest("/v2/devices", kCode)).status, 299) << "still valid one second before";
    now += std::chrono::seconds(1);
    Response res = call(apiRequest("/v2/devices", kCode));
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, "{\"error\":\"session required or expired\"}\n");
    EXPECT_EQ(passed, 2);
}

TEST_F(GuardTest, GreetingReportsAnExpiredCodeAsNotAuthenticated) {
    auto hello = handleHello(config());
    Request req = apiRequest("/v1/hello", kCode);
    EXPECT_NE(core::encodeJson(hello(req, Body::object()).value).find("\"authenticated\":true"), std::string::npos);
    now += kSessionValidity;
    auto expired = handleHello(config());
    EXPECT_EQ(core::encodeJson(expired(req, Body::object()).value),
              R"({"app":"korvane-pro-connector","authenticated":false,"sessionRequired":true,"version":"1.3.0"})");
}

TEST(ValidSession, ComparesWholeCodesByteForByte) {
    auto now = SteadyClock::now();
    SessionCode s{kCode, now + kSessionValidity};
    struct Case { std::string presented; bool ok; } cases[] = {
        {kCode, true},
        {"0123456789ABCDEF0123456789ABCDEF", false},
        {kCode.substr(0, 31), false},
        {kCode + "0", false},
        {"", false},
        {"1123456789abcdef0123456789abcdef", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validSession(s, c.presented, now), c.ok) << c.presented;
    EXPECT_FALSE(validSession(SessionCode{"", now + kSessionValidity}, "", now)) << "no code yet";
}

TEST(CreateSession, ThirtyTwoLowercaseHexDigits) {
    auto now = SteadyClock::now();
    auto a = createSession(now), b = createSession(now);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->code.size(), 32u);
    EXPECT_EQ(a->code.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a->code, b->code);
    EXPECT_EQ(a->expiry, now + std::chrono::hours(8));
    EXPECT_EQ(hexCode(std::string_view("\x00\x0f\xf0\xff" "A", 5)), "000ff0ff41");
}

TEST(DecodeBody, OneJsonObjectOrNothing) {
    struct Case { std::string body; bool ok; std::string dump; const char* why; } cases[] = {
        {"", true, "{}", "empty"},
        {"  \r\n\t", true, "{}", "white space"},
        {"null", true, "{}", "null"},
        {"{\"a\":1} trailing bytes", true, "{\"a\":1}", "later bytes are not read"},
        {"{\"a\":1,\"a\":2}", true, "{\"a\":2}", "a later key wins"},
        {"[1,2]", false, "", "array"},
        {"123", false, "", "number"},
        {"\"x\"", false, "", "string"},
        {"{\"addr\":\"1.2.3.4", false, "", "cut off"},
        {"{'a':1}", false, "", "not JSON"},
        {"{\"a\":\"" + std::string(kMaxBody, 'x') + "\"}", false, "", "still open after 1 MiB"},
    };
    for (const auto& c : cases) {
        auto r = decodeBody(c.body);
        EXPECT_EQ(bool(r), c.ok) << c.why;
        if (r && c.ok) EXPECT_EQ(r->dump(), c.dump) << c.why;
    }
}

TEST(BodyKeys, OnlyStringsCountAsTextAndOnlyNumbersAsNumbers) {
    Body b = Body::parse(R"({"s":"  x \u00a0","n":30.9,"i":5,"t":"30","b":true,"z":null})");
    EXPECT_EQ(bodyText(b, "s"), "x");
    EXPECT_EQ(bodyText(b, "n"), "");
    EXPECT_EQ(bodyText(b, "missing"), "");
    EXPECT_EQ(bodyNumber(b, "n"), 30.9);
    EXPECT_EQ(bodyNumber(b, "i"), 5.0);
    EXPECT_EQ(bodyNumber(b, "t"), std::nullopt);
    EXPECT_EQ(bodyNumber(b, "b"), std::nullopt);
    EXPECT_EQ(bodyNumber(b, "z"), std::nullopt);
}

TEST(CanonicalPath, CleanedWithTrailingSlashKept) {
    struct Case { const char* in; const char* want; } cases[] = {
        {"/", "/"}, {"/v1/hello", "/v1/hello"}, {"//v1/hello", "/v1/hello"}, {"/v1/./hello", "/v1/hello"},
        {"/v2/../v1/hello", "/v1/hello"}, {"/v1/hello/", "/v1/hello/"}, {"/a//", "/a/"}, {"", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalPath(c.in), c.want) << c.in;
}

TEST(ProductPage, OriginIsSchemeAndHostOnly) {
    EXPECT_EQ(originOf("https://quelm.example/korvane-pro/?tryb=tv"), "https://quelm.example");
    EXPECT_EQ(originOf("https://quelm.example:8443/x"), "https://quelm.example");
    EXPECT_EQ(productPageOrigin(), originOf(productPageUrl));
}

} // namespace
