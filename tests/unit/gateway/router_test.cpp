// The router on plain request records, without sockets.
#include <gtest/gtest.h>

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

} // namespace
