// The listen that scans running at the same time share, with a query of our own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "discovery/shared_listen.h"

using namespace discovery;

namespace {

const std::vector<IPv4> kPc{{10, 0, 0, 2}}, kOtherPc{{10, 0, 1, 2}};

// The number goes into both address and name, so a result tells which query produced it: 2 gives
// "TV 2" at 10.0.0.2.
MdnsFindings findingsNo(int n) {
    MdnsFindings f;
    f.castNames["10.0.0." + std::to_string(n)] = "TV " + std::to_string(n);
    return f;
}

TEST(SharedListen, ScansOneAfterAnotherAndFromOtherAddressesListenForThemselves) {
    int queries = 0;
    // The counter rises with each query, so a reused result would carry an old number and fail the
    // comparison.
    SharedListen listen([&](const std::vector<IPv4>&) { return findingsNo(++queries); });
    EXPECT_EQ(listen(kPc).castNames, findingsNo(1).castNames);
    EXPECT_EQ(listen(kPc).castNames, findingsNo(2).castNames) << "a listen that has ended is not joined";
    EXPECT_EQ(listen(kOtherPc).castNames, findingsNo(3).castNames);
}

TEST(SharedListen, AScanThatStartsDuringAListenJoinsItAndAFailureReachesBoth) {
    for (bool fails : {false, true}) {
        std::mutex m;
        std::condition_variable cv;
        // Both flags are guarded by the mutex: the query sets the first and waits for the second,
        // which holds the listen open while the other scan arrives.
        bool entered = false, release = false;
        std::atomic<int> queries{0};
        SharedListen listen([&](const std::vector<IPv4>&) {
            ++queries;
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            if (fails) throw std::runtime_error("no socket");
            return findingsNo(7);
        });
        // Sized before the threads start; each thread writes its own element, so no lock is
        // needed.
        std::vector<std::string> got(2);
        auto scan = [&](size_t i) {
            try {
                auto f = listen(kPc);
                got[i] = f.castNames.begin()->second;
            } catch (const std::exception& e) {
                got[i] = e.what();
            }
        };
        std::thread first(scan, 0);
        {
            // Without this wait the second thread could be the one to start the query, and nothing
            // would prove a join.
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return entered; });
        }
        // The first listen is under way and ends only when released.
        std::thread second(scan, 1);
        while (listen.joined() < 1) std::this_thread::yield();
        {
            // Released only once the second scan counts as joined. Any earlier, the listen could
            // end first and the second scan would start a query of its own.
            std::lock_guard lock(m);
            release = true;
            cv.notify_all();
        }
        first.join();
        second.join();
        std::string want = fails ? "no socket" : "TV 7";
        EXPECT_EQ(got[0], want);
        EXPECT_EQ(got[1], want);
        EXPECT_EQ(queries.load(), 1) << "one query for both";
        EXPECT_EQ(listen.joined(), 0u) << "the round has ended";
    }
}

} // namespace
