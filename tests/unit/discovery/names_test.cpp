/*
 * Checks how a device gets its display name: the rule that joins name, maker and model, the
 * parsing of a JSON reply body, the HTTP request to port 8008 and the reverse lookup of an
 * address. The text rules are called directly on tables of cases, and the HTTP tests talk to small
 * servers on loopback addresses. The resolver test starts its own executable again inside a
 * network namespace; the lookups run in that child, and the parent judges its exit status and
 * output.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include "discovery/cast_name.h"
#include "discovery/host_name.h"
#include "platform/files.h"
#include "support/http_server.h"
#include "support/netns.h"
#include "support/process.h"

using namespace discovery;

namespace {

TEST(CastName, NamingRules) {
    // Maker and model are joined by a space and follow the name after a dash; an empty part brings
    // no separator. A name equal to "Acme Box 4K" is not repeated, but the comparison is exact, so
    // "acme box 4k" gets the suffix. Blanks in the name are kept, hence the two spaces after " TV
    // ".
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
    // A wrong type in a member that is read empties the whole result: with device_info as a
    // string, even the valid "TV" is lost. The last body holds 70000 letters, past the 65536 byte
    // limit, so its JSON value never closes.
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

// The Cast port is fixed: each run asks a loopback address of its own.
TEST(CastName, OverHttpAnyStatusCounts) {
    std::string address = testing_support::loopbackAddressFreeOn(8008);
    ASSERT_FALSE(address.empty()) << "port 8008 taken on every loopback address tried";
    testing_support::HttpServer server({404, R"({"name":"Kitchen TV"})"}, address, 8008);
    EXPECT_EQ(castName(address), "Kitchen TV");
    EXPECT_EQ(server.requests(), 1);
}

// A redirect could point the probe at any service the PC reaches, its own
// loopback ones included: it gives no name, and its target is never asked.
TEST(CastName, RedirectsAreNotFollowed) {
    // The target would answer with a usable name, so a followed redirect would show up as
    // "PRIVATE" as well as in the request count.
    testing_support::HttpServer target({200, R"({"name":"PRIVATE"})"}, "127.0.0.80", 28001);
    for (int status : {301, 302, 303, 307, 308}) {
        testing_support::HttpServer device(
            {status, R"({"name":"Redirect body"})", true, -1, "Location: " + target.url("/private/state") + "\r\n"},
            "127.0.0.79", 8008);
        EXPECT_EQ(castName("127.0.0.79"), "") << status;
        // One request proves that the empty name came from the redirect reply and not from a
        // failed connection.
        EXPECT_EQ(device.requests(), 1) << status;
    }
    EXPECT_EQ(target.requests(), 0);
}

TEST(CastName, NothingListeningGivesEmpty) {
    std::string address = testing_support::loopbackAddressFreeOn(8008);
    ASSERT_FALSE(address.empty()) << "port 8008 taken on every loopback address tried";
    EXPECT_EQ(castName(address), "");
}

// The lookup runs in a namespace of the test's own, whose /etc/hosts the test
// writes: the answers depend on nothing of this machine, and nothing leaves it.
TEST(HostName, ReverseLookupThroughTheResolver) {
    // The parent sets this variable for the child alone. The early return keeps the child from
    // building a namespace and starting a child in turn.
    if (std::getenv("KORVANE_RESOLVER_CHILD")) {  // inside the namespace
        EXPECT_EQ(hostName("10.99.0.7"), "tv-room.lan") << "the trailing dot is dropped";
        EXPECT_EQ(hostName("127.0.0.1"), "localhost");
        EXPECT_EQ(hostName("10.99.0.8"), "") << "an address without a name";
        EXPECT_EQ(hostName("not an address"), "");
        return;
    }
    ASSERT_EQ(::geteuid(), 0u) << "this test makes a network namespace and must run as root";
    testing_support::TestLan lan({"lan"});
    ASSERT_TRUE(lan.ok());
    std::string ns = lan.addHost("resolver", {{"lan", "10.99.0.2/24"}});
    lan.setHosts(ns, "127.0.0.1 localhost\n10.99.0.7 tv-room.lan.\n");
    // The filter repeats this test's name, so renaming the test means changing it here too.
    testing_support::Program child({testing_support::ipCommand(), "netns", "exec", ns, *platform::executablePath(),
                                    "--gtest_filter=HostName.ReverseLookupThroughTheResolver"},
                                   {{"KORVANE_RESOLVER_CHILD", "1"}});
    auto status = child.waitExit(30);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << child.out() << child.err();
    // GoogleTest can also exit with 0 when a filter matches nothing, so the output must show that
    // one test ran.
    EXPECT_NE(child.out().find("[  PASSED  ] 1 test"), std::string::npos) << child.out();
}

TEST(HostName, TrailingDot) {
    EXPECT_EQ(withoutTrailingDot("tv.lan."), "tv.lan");
    // A single dot is removed, not the whole run of them.
    EXPECT_EQ(withoutTrailingDot("tv.lan.."), "tv.lan.");
    EXPECT_EQ(withoutTrailingDot("tv"), "tv");
}

} // namespace
