// The access guard through the running program, over real HTTP.
#include <gtest/gtest.h>

#include <optional>

#include "core/product.h"
#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;

namespace {

// A refused preflight must carry none of these, "vary" included, so a browser finds no permission
// in the reply to act on.
const char* kCorsHeaders[] = {"access-control-allow-origin", "vary", "access-control-allow-methods",
                              "access-control-allow-headers", "access-control-max-age"};

// All tests of this suite talk to one running Connector, so its port, session code, console output
// and list of adb calls carry over from test to test. A check on adb calls must therefore compare
// with a count taken at its own start, never with zero.
class GuardOverHttp : public ::testing::Test {
protected:
    static Connector* c;
    // AssertionResult has no default constructor, so the optional leaves it empty until
    // SetUpTestSuite fills it. That happens before the first SetUp reads it.
    static inline std::optional<::testing::AssertionResult> started;
    static void SetUpTestSuite() {
        c = new Connector;
        started.emplace(c->start({"-origin", "http://localhost:3000//"}));
    }
    static void TearDownTestSuite() { delete c; }
    // A failure in SetUpTestSuite would skip the tests, not fail them.
    void SetUp() override { ASSERT_TRUE(*started); }
    int port() const { return c->port; }
    std::string P() const { return std::to_string(c->port); }
};
Connector* GuardOverHttp::c = nullptr;

TEST_F(GuardOverHttp, HostMustNameThisServer) {
    struct Case { std::string host; bool ok; } cases[] = {
        {"127.0.0.1:" + P(), true},
        {"localhost:" + P(), true},
        {"[::1]:" + P(), true},
        {"LOCALHOST:" + P(), false},
        {"localhost.:" + P(), false},
        {"127.1:" + P(), false},
        {"127.0.0.2:" + P(), false},
        {"0.0.0.0:" + P(), false},
        {"localhost6:" + P(), false},
        {"127.0.0.1:" + std::to_string(port() + 1), false},
        {"127.0.0.1", false},
        {"evil.example:" + P(), false},
        {"", false},
    };
    for (const auto& k : cases) {
        // A preflight from an allowed origin: the Host check comes before CORS and OPTIONS.
        auto r = http(port(), {"OPTIONS", "/v2/shell", k.host, {{"Origin", "http://localhost:8765"}}});
        if (k.ok) {
            EXPECT_EQ(r.status, 204) << k.host;
        } else {
            EXPECT_EQ(r.status, 403) << k.host;
            EXPECT_EQ(r.body, "bad host\n") << k.host;
            EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
            EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
            // The Origin sent here is an allowed one, so a CORS header in this reply would mean
            // that the origin was handled before the Host was checked.
            EXPECT_FALSE(r.hasHeader("access-control-allow-origin")) << k.host;
        }
    }
}

TEST_F(GuardOverHttp, PreflightAnswersAllowedOriginsOnly) {
    // The optional keeps two cases apart: "" sends an Origin header with an empty value, nullopt
    // sends no such header. Both are refused. The look-alike rows fail if the comparison is
    // loosened to a prefix match, and the upper-case row if it ignores case.
    struct Case { std::optional<std::string> origin; bool ok; } cases[] = {
        {"http://localhost:8765", true},
        {"http://127.0.0.1:8765", true},
        {"https://quelm.example", true},
        {"http://localhost:3000", true},  // the -origin flag, trailing slashes removed
        {"http://localhost:3000/", false},
        {"null", false},
        {"http://localhost:8766", false},
        {"https://localhost:8765", false},
        {"http://localhost:8765.evil.example", false},
        {"http://LOCALHOST:8765", false},
        {"https://quelm.example.evil.example", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& k : cases) {
        std::vector<std::pair<std::string, std::string>> h;
        if (k.origin) h.emplace_back("Origin", *k.origin);
        auto r = http(port(), {"OPTIONS", "/anything", std::nullopt, h});
        std::string name = k.origin.value_or("(none)");
        if (k.ok) {
            EXPECT_EQ(r.status, 204) << name;
            EXPECT_EQ(r.body, "") << name;
            EXPECT_EQ(r.header("access-control-allow-origin"), *k.origin);
            // The reply names the caller's own origin, so it differs from one origin to the next.
            // Without Vary, a cache could hand one origin's answer to another.
            EXPECT_EQ(r.header("vary"), "Origin");
            EXPECT_EQ(r.header("access-control-allow-methods"), "GET, POST, OPTIONS");
            EXPECT_EQ(r.header("access-control-allow-headers"), "Content-Type, X-Korvane-Pro, X-Korvane-Session");
            EXPECT_EQ(r.header("access-control-max-age"), "600");
        } else {
            EXPECT_EQ(r.status, 403) << name;
            EXPECT_EQ(r.body, "origin not allowed\n") << name;
            for (const char* hname : kCorsHeaders) EXPECT_FALSE(r.hasHeader(hname)) << name << " " << hname;
        }
    }
}

// A value other than the exact "true" is no error: the preflight still gets its 204 and only lacks
// the extra permission.
TEST_F(GuardOverHttp, PrivateNetworkAnswerOnlyForExactlyTrue) {
    // Only the first entry spells out std::pair. It fixes the element type as a pair of const
    // char* and bool, to which the braced entries then convert.
    for (auto [value, want] : {std::pair{"true", true}, {"TRUE", false}, {"1", false}}) {
        auto r = http(port(), {"OPTIONS", "/v2/scan", std::nullopt,
                               {{"Origin", "https://quelm.example"}, {"Access-Control-Request-Private-Network", value}}});
        EXPECT_EQ(r.status, 204);
        EXPECT_EQ(r.hasHeader("access-control-allow-private-network"), want) << value;
        if (want) {
            EXPECT_EQ(r.header("access-control-allow-private-network"), "true");
        }
    }
}

// An API request needs both an allowed origin and a marker of exactly "1". The first three rows
// break the marker, the next two the origin, and the last has no origin at all. The body is the
// same for all of them, so the caller can't tell which check failed; only the console line names
// the origin.
TEST_F(GuardOverHttp, MarkerIsRequiredOnApiPathsAndLogged) {
    // The logged text is the origin in quotes with special characters escaped. In the fifth row
    // the header holds a real quote and a real tab, and the console must show \" and \t as two
    // characters each, so that a request can't break up the line.
    struct Case { std::vector<std::pair<std::string, std::string>> headers; std::string logged; } cases[] = {
        {{{"Origin", "http://localhost:8765"}}, "\"http://localhost:8765\""},
        {{{"Origin", "http://localhost:8765"}, {"X-Korvane-Pro", "2"}}, "\"http://localhost:8765\""},
        {{{"Origin", "http://localhost:8765"}, {"X-Korvane-Pro", "11"}}, "\"http://localhost:8765\""},
        {{{"Origin", "http://evil.example"}, {"X-Korvane-Pro", "1"}}, "\"http://evil.example\""},
        {{{"Origin", "http://e\"v\til"}, {"X-Korvane-Pro", "1"}}, "\"http://e\\\"v\\til\""},
        {{{"X-Korvane-Pro", "1"}}, "\"\""},
    };
    for (const auto& k : cases) {
        auto r = http(port(), {"GET", "/v1/hello", std::nullopt, k.headers});
        EXPECT_EQ(r.status, 403) << k.logged;
        EXPECT_EQ(r.body, "{\"error\":\"origin not allowed\"}\n");
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.header("cache-control"), "no-store");
        // The reply doesn't wait for the console, so the line may come after it and has to be
        // waited for.
        EXPECT_TRUE(c->program->waitForOutput("] Odrzucono żądanie z " + k.logged +
                                                  " (niedozwolona strona) / rejected origin\n", 5))
            << k.logged;
    }
}

// The path matches no route, which makes the two outcomes easy to tell apart: 404 means that the
// code was accepted and routing was reached, 401 that the request was stopped before routing.
TEST_F(GuardOverHttp, SessionCodeGuardsEveryApiPathButTheGreeting) {
    std::string upper = c->code;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // The wrong codes are near misses, which catch a comparison that ignores case or stops at the
    // shorter length. The cut row needs a code of more than 31 characters, since substr would
    // otherwise return the right code whole.
    struct Case { std::string code; bool ok; } cases[] = {
        {c->code, true}, {"", false}, {upper, false},
        {c->code.substr(0, 31), false}, {c->code + "0", false},
    };
    for (const auto& k : cases) {
        auto r = http(port(), {"GET", "/v2/not-a-route", std::nullopt, pageHeaders(k.code)});
        if (k.ok) {
            EXPECT_EQ(r.status, 404);
            EXPECT_EQ(r.body, "404 page not found\n");
        } else {
            EXPECT_EQ(r.status, 401) << k.code;
            EXPECT_EQ(r.body, "{\"error\":\"session required or expired\"}\n");
        }
        // Without this header on the 401, the browser would keep the page's script from reading
        // the status, and the page couldn't tell an expired session from a dead server.
        EXPECT_EQ(r.header("access-control-allow-origin"), "http://localhost:8765") << "CORS on every status";
        auto hello = http(port(), {"GET", "/v1/hello", std::nullopt, pageHeaders(k.code)});
        EXPECT_EQ(hello.status, 200);
        // The greeting answers 200 either way but tells less without a valid code: the adb version
        // and the abilities are left out. Whole bodies are compared, with the keys in alphabetical
        // order, so a new field in the greeting has to be added here.
        if (k.ok)
            EXPECT_EQ(hello.body, "{\"adbVersion\":\"35.0.2-fake\",\"app\":\"korvane-pro-connector\",\"authenticated\":true,"
                                  "\"canMdns\":true,\"canPair\":true,\"sessionRequired\":true,\"version\":\"" + core::connectorVersion + "\"}\n");
        else
            EXPECT_EQ(hello.body, "{\"app\":\"korvane-pro-connector\",\"authenticated\":false,"
                                  "\"sessionRequired\":true,\"version\":\"" + core::connectorVersion + "\"}\n") << k.code;
    }
}

TEST_F(GuardOverHttp, OnlyGetAndPostReachAHandler) {
    for (std::string m : {"GET", "POST"})
        EXPECT_EQ(http(port(), {m, "/v1/hello", std::nullopt, pageHeaders()}).status, 200) << m;
    for (std::string m : {"PUT", "DELETE", "PATCH", "post", "HEAD"}) {
        auto r = http(port(), {m, "/v1/hello", std::nullopt, pageHeaders()});
        EXPECT_EQ(r.status, 405) << m;
        // A reply to HEAD has no body in HTTP, so only its status can be checked.
        if (m != "HEAD") {
            EXPECT_EQ(r.body, "{\"error\":\"method\"}\n") << m;
        }
    }
}

// A body may be blank, or its first JSON value must be an object or null; text after that value is
// ignored. The last row is well-formed JSON and fails on size alone: 1,048,576 + 100 letters and 8
// characters around them make 1,048,684 bytes, just over 1 MiB.
TEST_F(GuardOverHttp, PostBodies) {
    struct Case { std::string body; int status; } cases[] = {
        {"", 200}, {"  \n", 200}, {"null", 200}, {"{}", 200}, {"{\"x\":[1,{}]} and more", 200},
        {"[1,2]", 400}, {"123", 400}, {"\"text\"", 400}, {"{\"addr\":\"10.0", 400}, {"{nope}", 400},
        {"{\"a\":\"" + std::string((1 << 20) + 100, 'x') + "\"}", 400},
    };
    for (const auto& k : cases) {
        auto r = apiPost(port(), "/v1/hello", "", k.body);
        // The message is cut to 40 characters so that a failure of the last row doesn't print a
        // megabyte.
        EXPECT_EQ(r.status, k.status) << k.body.substr(0, 40);
        if (k.status == 400) {
            EXPECT_EQ(r.body, "{\"error\":\"bad json\"}\n");
        }
    }
}

TEST_F(GuardOverHttp, StatusPageForAnyOriginAndNotFoundElsewhere) {
    const std::string page =
        "<!doctype html><meta charset=\"utf-8\"><title>Korvane Pro Connector</title>\n"
        "<body style=\"font:16px system-ui;padding:40px;max-width:640px\">\n"
        "<h1>Korvane Pro Connector " + core::connectorVersion + " działa</h1>\n"
        "<p>Wróć do strony <a href=\"https://quelm.example/korvane-pro/?tryb=tv\">Korvane Pro for Android by Quelm</a>"
        " i przełącz na <b>Telewizor (Wi-Fi)</b>.</p>\n"
        "<p lang=\"en\">Korvane Pro Connector is running. Go back to the page and switch to <b>TV (Wi-Fi)</b>.</p>";
    for (auto origin : {"", "http://evil.example", "http://localhost:8765"}) {
        std::vector<std::pair<std::string, std::string>> h;
        // Here an empty string means that no Origin header is sent, unlike in the preflight cases.
        if (*origin) h.emplace_back("Origin", origin);
        auto r = http(port(), {"GET", "/", std::nullopt, h});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, page);
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
        // A foreign origin gets the page but no CORS header, so its scripts can't read the text.
        // The conversion to std::string makes this compare characters, not pointers.
        EXPECT_EQ(r.hasHeader("access-control-allow-origin"), std::string(origin) == "http://localhost:8765");
    }
    EXPECT_EQ(http(port(), {"POST", "/", std::nullopt, {}, "x"}).body, page) << "any method gets the page";
    auto missing = http(port(), {"GET", "/favicon.ico"});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("x-content-type-options"), "nosniff");
}

// Doubled slashes, "." and ".." are resolved by a redirect instead of being served in place, and
// the query string is kept.
TEST_F(GuardOverHttp, NonCanonicalPathsRedirect) {
    for (auto [path, want] : {std::pair{"//v1/hello", "/v1/hello"}, {"/v1/./hello", "/v1/hello"},
                              {"/v2/../v1/hello?x=1", "/v1/hello?x=1"}}) {
        auto r = http(port(), {"GET", path, std::nullopt, pageHeaders(c->code)});
        EXPECT_EQ(r.status, 301) << path;
        EXPECT_EQ(r.header("location"), want) << path;
    }
}

TEST_F(GuardOverHttp, BrowserAttacksRunNoAdb) {
    // Each refused request below is wrong in a chosen way, and all but the form post carry the
    // valid session code, so the code alone must not let them through. The accepted greeting
    // counts too: it has to report its adb version without running adb.
    size_t before = c->adbCalls().size();
    std::string evil = "http://evil.example:" + P();
    // DNS rebinding: the page's own host name, and its own origin.
    auto rebind = http(port(), {"POST", "/v2/shell", "evil.example:" + P(),
                                {{"Origin", evil}, {"X-Korvane-Pro", "1"}, {"X-Korvane-Session", c->code}},
                                R"({"serial":"x","cmd":"reboot"})"});
    EXPECT_EQ(rebind.status, 403);
    EXPECT_EQ(rebind.body, "bad host\n");
    // A form post from another site carries no marker.
    auto form = http(port(), {"POST", "/v2/reboot", std::nullopt,
                              {{"Origin", "http://evil.example"}, {"Content-Type", "text/plain"}},
                              R"({"serial":"x"})"});
    EXPECT_EQ(form.status, 403);
    // A look-alike origin with the marker.
    auto lookalike = http(port(), {"POST", "/v2/reboot", std::nullopt,
                                   {{"Origin", "http://localhost:8765.evil.example"}, {"X-Korvane-Pro", "1"},
                                    {"X-Korvane-Session", c->code}}, R"({"serial":"x"})"});
    EXPECT_EQ(lookalike.status, 403);
    EXPECT_FALSE(lookalike.hasHeader("access-control-allow-origin"));
    // A bad Host on the second request of a kept-alive connection.
    HttpConnection conn(port());
    // The first request is valid, so the refusal of the second shows that the Host is checked for
    // every request and not once per connection.
    conn.send(requestText(port(), {"GET", "/v1/hello", std::nullopt, pageHeaders(c->code)}));
    EXPECT_EQ(conn.read().status, 200);
    conn.send(requestText(port(), {"POST", "/v2/reboot", "attacker.example", pageHeaders(c->code), "{\"serial\":\"x\"}"}));
    auto second = conn.read();
    EXPECT_EQ(second.status, 403);
    EXPECT_EQ(second.body, "bad host\n");
    EXPECT_EQ(c->adbCalls().size(), before) << "no adb ran";
}

} // namespace

namespace {

// A refusal is made on the head: it comes at once though the body has not
// arrived, and the connection closes after it, its body never read.
TEST_F(GuardOverHttp, RefusalsComeBeforeTheBody) {
    const std::string marker = "Origin: http://localhost:8765\r\nX-Korvane-Pro: 1\r\n";
    // The rows also fix the order of the checks. The last one lacks a session code as well, yet
    // gets "bad host" and not the 401, so the Host comes first.
    struct Case { std::string host, headers; int status; std::string body; const char* why; } cases[] = {
        {"127.0.0.1:" + P(), "", 403, "{\"error\":\"origin not allowed\"}\n", "no origin, no marker"},
        {"127.0.0.1:" + P(), marker, 401, "{\"error\":\"session required or expired\"}\n", "no session code"},
        {"evil.example:" + P(), marker, 403, "bad host\n", "a foreign Host"},
    };
    for (const auto& k : cases) {
        HttpConnection conn(port());
        // Only 10 of the announced 100000 bytes are sent. A server that waited for the body would
        // never answer, and the read would run out of time.
        ASSERT_TRUE(conn.send("POST /v2/shell HTTP/1.1\r\nHost: " + k.host + "\r\n" + k.headers +
                              "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"serial\":"));
        HttpReply r = conn.read(5);
        EXPECT_EQ(r.status, k.status) << k.why;
        EXPECT_EQ(r.body, k.body) << k.why;
        // The rest of the body may still come, and its bytes could be taken for a new request, so
        // the connection can't be reused.
        EXPECT_TRUE(conn.closedWithin(10)) << k.why;
    }
}

// Outside the API nothing reads a body: it is read past, not kept, and the
// connection serves its next request.
TEST_F(GuardOverHttp, ABodyOutsideTheApiIsReadPast) {
    HttpConnection conn(port());
    std::string body(300000, 'x');
    ASSERT_TRUE(conn.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + P() + "\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    HttpReply page = conn.read(5);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Korvane Pro Connector"), std::string::npos);
    // Body bytes left in the stream would be parsed as the start of this request, and the reply
    // would not be a plain 404.
    ASSERT_TRUE(conn.send(requestText(port(), {"GET", "/favicon.ico"})));
    EXPECT_EQ(conn.read(5).status, 404) << "the same connection goes on";
}

} // namespace
