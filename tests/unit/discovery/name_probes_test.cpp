// Concurrent: lookups on the shared threads, Cast probes on a thread of the
// scan's own (a ThreadSanitizer candidate).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

#include "discovery/cast_probes.h"
#include "discovery/lookups.h"
#include "discovery/name_probes.h"
#include "support/http_server.h"
#include "support/process.h"

using namespace discovery;
using namespace std::chrono_literals;

namespace {

// A resolver that hangs until released, and records the order it was asked in.
struct HungResolver {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    size_t inside = 0, most = 0;
    std::vector<std::string> asked;

    Lookups::Resolve resolve() {
        return [this](const std::string& ip) -> std::optional<std::string> {
            std::unique_lock<std::mutex> l(m);
            asked.push_back(ip);
            most = std::max(most, ++inside);
            cv.notify_all();
            cv.wait(l, [&] { return released || permits > 0; });
            if (!released) --permits;
            --inside;
            return "name-of-" + ip + ".";
        };
    }
    bool waitInside(size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, 10s, [&] { return inside >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> l(m);
        released = true;
        cv.notify_all();
    }
    // Lets one lookup answer, then waits until `asked` holds n: so the order
    // of `asked` is the order in which the threads took their next lookup.
    bool answerOneUntilAsked(size_t n) {
        std::unique_lock<std::mutex> l(m);
        ++permits;
        cv.notify_all();
        return cv.wait_for(l, 10s, [&] { return asked.size() >= n; });
    }
    size_t permits = 0;
};

bool threadsBackToNone() {
    for (int i = 0; i < 200 && lookupThreadsNow() != 0; ++i) std::this_thread::sleep_for(50ms);
    return lookupThreadsNow() == 0;
}

// A resolver that never answers holds the bound and no more; the scan that
// gave up on it hears nothing more, and the threads end once it answers.
TEST(Lookups, AHungResolverHoldsNoMoreThreadsThanTheBound) {
    HungResolver resolver;
    std::atomic<int> answers{0};
    {
        Lookups scan([&](const std::string&, std::string) { ++answers; }, resolver.resolve());
        for (int i = 0; i < 50; ++i) scan.add("10.0.0." + std::to_string(i));
        ASSERT_TRUE(resolver.waitInside(kLookupThreads));
        std::this_thread::sleep_for(100ms);  // room for any thread past the bound to show
        EXPECT_EQ(lookupThreadsNow(), kLookupThreads);
        scan.stop();
    }
    resolver.release();
    EXPECT_TRUE(threadsBackToNone()) << lookupThreadsNow() << " lookup threads left";
    EXPECT_EQ(resolver.most, kLookupThreads);
    EXPECT_EQ(resolver.asked.size(), kLookupThreads) << "the lookups not started were dropped";
    EXPECT_EQ(answers, 0) << "no answer after stop()";
}

// A second caller's lookup is not queued behind the first caller's many.
TEST(Lookups, CallersTakeTurns) {
    HungResolver resolver;
    std::mutex m;
    std::map<std::string, std::string> got;
    auto keep = [&](const std::string& ip, std::string name) {
        std::lock_guard<std::mutex> l(m);
        got[ip] = name;
    };
    Lookups first(keep, resolver.resolve()), second(keep, resolver.resolve());
    for (int i = 0; i < 40; ++i) first.add("10.0.1." + std::to_string(i));
    ASSERT_TRUE(resolver.waitInside(kLookupThreads));
    second.add("10.0.2.1");
    // One answer at a time: the first freed thread takes the first caller's
    // next, the second the second caller's only lookup.
    for (size_t k = 1; k <= 2; ++k) ASSERT_TRUE(resolver.answerOneUntilAsked(kLookupThreads + k));
    resolver.release();
    ASSERT_TRUE(threadsBackToNone());
    auto at = std::find(resolver.asked.begin(), resolver.asked.end(), "10.0.2.1") - resolver.asked.begin();
    EXPECT_LE(size_t(at), kLookupThreads + 1) << "asked " << at << "th";
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(got.size(), 41u);
    EXPECT_EQ(got["10.0.2.1"], "name-of-10.0.2.1") << "the trailing dot is dropped";
}

// Port 8008 of a loopback address that accepts and never answers; counts
// the connections it holds at once.
struct Tarpit {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> held;
    std::atomic<size_t> most{0};
    std::thread thread;

    explicit Tarpit(const std::string& address) {
        boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address(address), 8008);
        acceptor.open(at.protocol());
        acceptor.set_option(boost::asio::socket_base::reuse_address(true));
        acceptor.bind(at);
        acceptor.listen(1024);
        accept();
        thread = std::thread([this] { io.run(); });
    }
    ~Tarpit() {
        io.stop();
        thread.join();
    }
    void accept() {
        auto s = std::make_shared<boost::asio::ip::tcp::socket>(io);
        acceptor.async_accept(*s, [this, s](boost::system::error_code ec) {
            if (ec) return;
            held.push_back(s);
            size_t open = 0;
            for (auto& h : held) {
                boost::system::error_code e;
                char c;
                h->non_blocking(true);
                // A peer that has gone reads as end of file.
                if (h->is_open() && (h->receive(boost::asio::buffer(&c, 1), boost::asio::socket_base::message_peek, e), e != boost::asio::error::eof))
                    ++open;
                else
                    h->close(e);
            }
            most = std::max<size_t>(most, open);
            accept();
        });
    }
};

// A loopback address whose port 8008 never answers and one whose 8008 is a
// Cast device named "Salon", each picked free for this run.
struct SlowHostAndDevice {
    std::string slow = testing_support::loopbackAddressFreeOn(8008);
    std::string tv = testing_support::loopbackAddressFreeOn(8008);
    std::optional<Tarpit> tarpit;
    std::optional<testing_support::HttpServer> device;

    bool start() {
        if (slow.empty() || tv.empty() || slow == tv) return false;
        tarpit.emplace(slow);
        device.emplace(testing_support::CannedResponse{200, R"({"name":"Salon"})"}, tv, 8008);
        return true;
    }
};

struct Names {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, std::string> got;
    size_t ended = 0;
    CastProbes::Done done() {
        return [this](const std::string& host, std::string name) {
            std::lock_guard<std::mutex> l(m);
            ++ended;
            if (!name.empty()) got[host] = name;
            cv.notify_all();
        };
    }
    bool waitEnded(size_t n, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, limit, [&] { return ended >= n; });
    }
};

// 40 requests to a host that never answers and one to a device: all at
// once, so the device is named at once and the whole lot ends after one
// 1.5 s limit, not forty.
TEST(CastProbes, SlowHostsAreProbedSideBySide) {
    SlowHostAndDevice lab;
    ASSERT_TRUE(lab.start()) << "no free loopback address for port 8008";
    const std::string &slow = lab.slow, &tv = lab.tv;
    Tarpit& tarpit = *lab.tarpit;
    Names names;
    auto t0 = std::chrono::steady_clock::now();
    CastProbes probes(names.done());
    for (int i = 0; i < 40; ++i) probes.add(slow);
    probes.add(tv);
    ASSERT_TRUE(names.waitEnded(41, 30s));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    probes.stop();
    EXPECT_EQ(names.got, (std::map<std::string, std::string>{{tv, "Salon"}}));
    EXPECT_GE(tarpit.most.load(), 40u) << "the slow requests ran side by side";
    EXPECT_LT(took, 10.0) << "one after another they take 60 s";
}

// A scan that joins while another holds its part finds its own part free:
// its device is named before any of the other's stuck requests has ended.
TEST(CastProbes, ScansAtOnceShareTheBound) {
    SlowHostAndDevice lab;
    ASSERT_TRUE(lab.start()) << "no free loopback address for port 8008";
    const std::string &slow = lab.slow, &tv = lab.tv;
    Tarpit& tarpit = *lab.tarpit;
    Names first, second;
    CastProbes a(first.done()), b(second.done());
    for (int i = 0; i < 300; ++i) a.add(slow);
    for (int i = 0; i < 200 && tarpit.most < kCastProbesInFlight / 2; ++i) std::this_thread::sleep_for(10ms);
    for (int i = 0; i < 20; ++i) b.add(slow);
    b.add(tv);
    {
        std::unique_lock<std::mutex> l(second.m);
        ASSERT_TRUE(second.cv.wait_for(l, 30s, [&] { return second.got.count(tv) > 0; }));
    }
    {
        std::lock_guard<std::mutex> l(first.m);
        EXPECT_EQ(first.ended, 0u) << "the device waited for the other scan's requests to time out";
    }
    a.stop();
    b.stop();
    EXPECT_LE(tarpit.most.load(), kCastProbesInFlight);
    EXPECT_GE(tarpit.most.load(), kCastProbesInFlight / 2);
}

// The naming pass waits for one deadline, not for each request's own limit:
// what answered by then is kept, the host that never answers stays unnamed.
TEST(NameProbes, FinishEndsAtTheDeadlineWithWhatAnswered) {
    SlowHostAndDevice lab;
    ASSERT_TRUE(lab.start()) << "no free loopback address for port 8008";
    const std::string &slow = lab.slow, &tv = lab.tv;
    auto probes = startNameProbes();
    probes->castOnly(slow);
    probes->castOnly(tv);
    // Room for the device's answer on a loaded machine, and still well
    // before the 1.5 s after which the slow request would end on its own.
    std::this_thread::sleep_for(300ms);
    auto t0 = std::chrono::steady_clock::now();
    auto names = probes->finish(std::chrono::steady_clock::now() + 100ms);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(names[tv].cast, "Salon");
    EXPECT_EQ(names[slow].cast, "");
    EXPECT_LT(took, 1.0) << "finish waited for the slow request's own limit";
}

} // namespace
