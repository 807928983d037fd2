#include <gtest/gtest.h>

#include "discovery/names.h"
#include "support/http_server.h"

using namespace discovery;

namespace {

TEST(CastName, NamingRules) {
    struct Case { std::string name, maker, model, want; } cases[] = {
        {"Living Room", "Acme", "Box 4K", "Living Room – Acme Box 4K"},
        {"Acme Box 4K", "Acme", "Box 4K", "Acme Box 4K"},
        {"acme box 4k", "Acme", "Box 4K", "acme box 4k – Acme Box 4K"},
        {"", "", "Box", "Box"},
        {"TV", "", "", "TV"},
        {"", "", "", ""},
        {" TV ", "Acme", "", " TV  – Acme"},
    };
    for (const auto& c : cases) EXPECT_EQ(castDisplayName(c.name, c.maker, c.model), c.want) << c.name;
}

TEST(CastName, ReplyBodies) {
    struct Case { std::string body, want; const char* why; } cases[] = {
        {R"({"device_info":{"manufacturer":"Google Inc.","model_name":"Google Home"},"name":"Bedroom Speaker"})",
         "Bedroom Speaker – Google Inc. Google Home", "full reply"},
        {R"({"name":"SHIELD"})", "SHIELD", "newer firmware: name only"},
        {R"({"name":"TV","extra":[1,2]} trailing)", "TV", "other members and later bytes ignored"},
        {R"({"name":5})", "", "name of the wrong type"},
        {R"({"name":"TV","device_info":"x"})", "", "device_info of the wrong type"},
        {R"({"name":"TV","device_info":{"model_name":7}})", "", "model of the wrong type"},
        {R"({"name":null,"device_info":{"model_name":"Box"}})", "Box", "null reads as empty"},
        {"null", "", "top-level null"},
        {"[\"TV\"]", "", "not an object"},
        {"<html>", "", "not JSON"},
        {"{\"name\":\"" + std::string(70000, 'x') + "\"}", "", "value does not end within 64 KiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(castNameFromBody(c.body), c.want) << c.why;
}

TEST(CastName, OverHttpAnyStatusCounts) {
    // A loopback address of its own, so port 8008 is free for this test.
    testing_support::HttpServer server({404, R"({"name":"Kitchen TV"})"}, "127.0.0.77", 8008);
    EXPECT_EQ(castName("127.0.0.77"), "Kitchen TV");
}

TEST(CastName, NothingListeningGivesEmpty) {
    EXPECT_EQ(castName("127.0.0.78"), "");
}

TEST(HostName, ReverseLookupThroughTheResolver) {
    EXPECT_EQ(hostName("127.0.0.1"), "localhost");
    EXPECT_EQ(hostName("not an address"), "");
    EXPECT_EQ(withoutTrailingDot("tv.lan."), "tv.lan");
    EXPECT_EQ(withoutTrailingDot("tv.lan.."), "tv.lan.");
    EXPECT_EQ(withoutTrailingDot("tv"), "tv");
}

} // namespace
