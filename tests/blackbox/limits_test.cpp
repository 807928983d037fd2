// The server's own limits: header size, read time limits, idle connections,
// and that slow clients hold up nobody else.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "gateway/server.h"
#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds since t, on the steady clock, so a change of the system time can't upset the limits
// measured below.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The two sizes bracket the limit: 17000 bytes of filler are too many, 15000 still pass.
TEST(Limits, OversizedHeadersGet431AndTheNextConnectionWorks) {
    Connector c;
    ASSERT_TRUE(c.start());
    auto big = http(c.port, {"GET", "/", std::nullopt, {{"X-Filler", std::string(17000, 'a')}}});
    EXPECT_EQ(big.status, 431);
    auto ok = http(c.port, {"GET", "/", std::nullopt, {{"X-Filler", std::string(15000, 'a')}}});
    EXPECT_EQ(ok.status, 200);
}

TEST(Limits, ExpectContinueIsAnsweredBeforeTheBody) {
    Connector c;
    ASSERT_TRUE(c.start());
    HttpConnection conn(c.port);
    std::string req = requestText(c.port, {"POST", "/v1/hello", std::nullopt, pageHeaders(), "{}"});
    size_t headEnd = req.find("\r\n\r\n");
    // The cut drops the blank line that ends the head, so the extra header can be added before a
    // new one closes it. The body is held back until the 100 has come.
    conn.send(req.substr(0, headEnd) + "\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(conn.read(5).status, 100);
    conn.send("{}");
    EXPECT_EQ(conn.read(5).status, 200);
}

// Three slow clients at once; while they are being cut, other requests are answered at once.
TEST(Limits, SlowAndIdleClientsAreCutAndHoldUpNobody) {
    Connector c;
    ASSERT_TRUE(c.start());
    // A byte every half second is never idle for long, so a cut after about 10 s shows that the
    // limit covers the whole head and not the gap between bytes. A result of -1 means no cut was
    // seen and fails the lower bound.
    auto slowHeaders = std::async(std::launch::async, [&] {
        HttpConnection conn(c.port);
        std::string req = requestText(c.port, {"GET", "/"});
        auto t0 = Clock::now();
        for (char ch : req) {
            if (!conn.send(std::string(1, ch))) return since(t0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (since(t0) > 20) break;
        }
        return -1.0;
    });
    auto slowBody = std::async(std::launch::async, [&] {
        HttpConnection conn(c.port);
        std::string req = requestText(c.port, {"POST", "/v1/hello", std::nullopt, pageHeaders(), std::string(200, ' ')});
        size_t headEnd = req.find("\r\n\r\n") + 4;
        auto t0 = Clock::now();
        conn.send(req.substr(0, headEnd));
        // At this pace 200 bytes would take 100 s, so the body can't be finished before the
        // expected cut at about 30 s; the 40 s bound ends the loop if none comes.
        for (size_t i = headEnd; i < req.size() && since(t0) < 40; ++i) {
            if (!conn.send(std::string(1, req[i]))) return since(t0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return -1.0;
    });
    auto idle = std::async(std::launch::async, [&] {
        HttpConnection conn(c.port);
        conn.send(requestText(c.port, {"GET", "/"}));
        if (conn.read().status != 200) return -1.0;
        auto t0 = Clock::now();
        return conn.closedWithin(45) ? since(t0) : -1.0;
    });
    // By now all three clients are connected and under way, and the earliest cut is still seconds
    // off.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto t0 = Clock::now();
    EXPECT_EQ(http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders()}).status, 200);
    EXPECT_LT(since(t0), 1.0) << "the slow clients hold up nobody";

    double headerCut = slowHeaders.get(), bodyCut = slowBody.get(), idleCut = idle.get();
    EXPECT_GT(headerCut, 9);
    EXPECT_LT(headerCut, 13);
    EXPECT_GT(bodyCut, 29);
    EXPECT_LT(bodyCut, 34);
    EXPECT_GT(idleCut, 29);
    EXPECT_LT(idleCut, 34);
}

// A handler that blocks does not hold up another connection.
TEST(Limits, ALongRequestDoesNotDelayOthers) {
    // Port 0 lets the system pick a free port, which is then read back from the acceptor. The
    // server runs inside this process with its own handler, without a Connector.
    auto listener = gateway::reservePort(0);
    ASSERT_TRUE(listener);
    int port = listener->acceptor->local_endpoint().port();
    gateway::Handler h = [](const gateway::Request& req, gateway::Response& res) {
        if (req.path == "/block") std::this_thread::sleep_for(std::chrono::seconds(3));
        res.body = req.path;
    };
    std::thread server([&] { gateway::serve(*listener, h); });
    auto blocked = std::async(std::launch::async, [&] { return http(port, {"GET", "/block"}).body; });
    // This gives the first request time to reach its 3 s sleep, so that the two requests overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = Clock::now();
    EXPECT_EQ(http(port, {"GET", "/hello"}).body, "/hello");
    EXPECT_LT(since(t0), 1.0);
    EXPECT_EQ(blocked.get(), "/block");
    // The blocked reply has to be collected before this stop, and the stop has to come before the
    // join, which waits for serve to return.
    listener->io->stop();
    server.join();
}

} // namespace
