// Concurrent: jobs on threads of the pool's own (a ThreadSanitizer candidate).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "discovery/name_probes.h"

using namespace discovery;

namespace {

// Counts the jobs running at once; each job waits until `together` run side
// by side (or 10 s pass), so the count shows whether they run concurrently.
struct Gauge {
    std::mutex m;
    std::condition_variable cv;
    size_t running = 0, most = 0, done = 0;

    void job(size_t together) {
        std::unique_lock<std::mutex> l(m);
        most = std::max(most, ++running);
        cv.notify_all();
        cv.wait_for(l, std::chrono::seconds(10), [&] { return most >= together; });
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        l.lock();
        --running;
        ++done;
    }
};

TEST(NameProbes, RunsJobsSideBySideWithinItsBound) {
    Gauge g;
    {
        NameProbes probes;
        for (int i = 0; i < 100; ++i) probes.add([&] { g.job(kNameProbesPerScan); });
        probes.wait();
        EXPECT_EQ(g.done, 100u) << "every job ran before wait() returned";
        // Used again, as the naming pass does.
        for (int i = 0; i < 3; ++i) probes.add([&] { g.job(1); });
    }
    EXPECT_EQ(g.done, 103u);
    // The caller's own thread helps in wait(): one job beyond the pool's threads.
    EXPECT_LE(g.most, kNameProbesPerScan + 1);
    EXPECT_GE(g.most, kNameProbesPerScan);
}

TEST(NameProbes, ScansAtOnceShareTheProcessBound) {
    Gauge g;
    std::vector<std::thread> scans;
    for (int s = 0; s < 4; ++s)
        scans.emplace_back([&] {
            NameProbes probes;
            for (int i = 0; i < 40; ++i) probes.add([&] { g.job(kNameProbesInAll); });
        });
    for (auto& t : scans) t.join();
    EXPECT_EQ(g.done, 160u);
    // The four callers' own threads help in wait(): at most one job each beyond the bound.
    EXPECT_LE(g.most, kNameProbesInAll + 4);
    EXPECT_GE(g.most, kNameProbesInAll);
}

} // namespace
