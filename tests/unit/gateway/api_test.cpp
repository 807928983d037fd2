// The JSON adapter on plain request records, without sockets.
#include <gtest/gtest.h>

#include "gateway/api.h"

using namespace gateway;

namespace {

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
        if (r && c.ok) {
            EXPECT_EQ(r->dump(), c.dump) << c.why;
        }
    }
}

} // namespace
