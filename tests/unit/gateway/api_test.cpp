// The JSON adapter on plain request records, without sockets.
#include <gtest/gtest.h>

#include <memory>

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

namespace {

// Small replies are the body itself; a large one is left to the server to
// write in parts, the value its only copy.
TEST(WriteJSON, LargeRepliesAreWrittenInParts) {
    struct Case { std::string out; bool inParts; } cases[] = {
        {"ok", false},
        {std::string(kInlineReply - 20, 'a'), false},
        {std::string(kInlineReply, 'a'), true},
        {std::string(12000, '\0'), true},  // 72 kB once escaped
    };
    for (const auto& k : cases) {
        Response res;
        res.set("Vary", "Origin");
        writeJSON(res, 200, core::Json{{"out", k.out}});
        std::string want = core::encodeJson(core::Json{{"out", k.out}}) + "\n";
        EXPECT_EQ(res.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(res.header("Cache-Control"), "no-store");
        EXPECT_EQ(res.header("Vary"), "Origin") << "headers set before stay";
        EXPECT_EQ(bool(res.json), k.inParts) << k.out.size();
        if (!k.inParts) {
            EXPECT_EQ(res.body, want);
            continue;
        }
        EXPECT_EQ(res.body, "");
        EXPECT_EQ(res.json->size(), want.size());
        std::string text;
        while (res.json->next(text, 4096)) {
        }
        EXPECT_TRUE(text == want);
    }
}

} // namespace

namespace {

// What a handler's reply holds (a run's output share) moves into the
// response, small reply or large, and goes with it: the writer lets it go
// only with the response, once the reply has been written.
TEST(Api, TheReplysHoldTravelsWithTheResponse) {
    for (size_t size : {size_t(2), kInlineReply + 1}) {
        auto held = std::make_shared<int>(1);
        std::weak_ptr<int> watch = held;
        Handler h = api([&](const Request&, const core::Body&) {
            return core::Reply{200, core::Json{{"out", std::string(size, 'a')}}, core::Lease(std::move(held))};
        });
        Request req;
        req.method = "GET";
        auto res = std::make_unique<Response>();
        h(req, *res);
        EXPECT_FALSE(watch.expired()) << "held by the response of " << size << " bytes";
        EXPECT_TRUE(res->hold.holds());
        res.reset();
        EXPECT_TRUE(watch.expired()) << "let go with the response";
    }
}

} // namespace
