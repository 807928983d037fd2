// The router on plain request records, without sockets.
#include <gtest/gtest.h>

#include <memory>

#include "gateway/router.h"

using namespace gateway;

namespace {

TEST(CanonicalPath, CleanedWithTrailingSlashKept) {
    struct Case { const char* in; const char* want; } cases[] = {
        {"/", "/"}, {"/v1/hello", "/v1/hello"}, {"//v1/hello", "/v1/hello"}, {"/v1/./hello", "/v1/hello"},
        {"/v2/../v1/hello", "/v1/hello"}, {"/v1/hello/", "/v1/hello/"}, {"/a//", "/a/"}, {"", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalPath(c.in), c.want) << c.in;
}

// Each path finds its route's rules: exact first, then the first route that
// holds the paths below it, then the fallback; those two answer with the
// fallback's handler.
TEST(RouteTable, ExactThenBelowThenFallback) {
    auto named = [](const char* name) {
        return [name](const Request&, Response& r) { r.body = name; };
    };
    auto table = std::make_shared<const RouteTable>(RouteTable{
        {{"/v2/", nullptr, {.bodyLimit = 2}, true},
         {"/v2/shell", named("shell"), {.bodyLimit = 7}},
         {"/", named("root"), {.api = false}}},
        {"", named("fallback"), {.api = false, .runsOn = RunsOn::IoThread, .bodyLimit = 5}}});
    struct Case { const char* path; size_t limit; const char* handler; } cases[] = {
        {"/v2/shell", 7, "shell"}, {"/v2/other", 2, "fallback"}, {"/v2/", 2, "fallback"},
        {"/", 0, "root"}, {"/elsewhere", 5, "fallback"}, {"/v2", 5, "fallback"},
    };
    Handler route = router(table);
    for (const auto& c : cases) {
        size_t limit = table->find(c.path).rules.bodyLimit;
        EXPECT_EQ(limit, c.limit == 0 ? kMaxBody : c.limit) << c.path;
        Request req;
        req.path = c.path;
        Response res;
        route(req, res);
        EXPECT_EQ(res.body, c.handler) << c.path;
    }
}

} // namespace
