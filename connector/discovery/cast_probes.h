#pragma once
// One scan's Cast name probes, all side by side on one libcurl multi handle
// run by one thread of the scan's own, so that a host that answers slowly
// (or trickles its reply) costs its own 1.5 s and nobody else's. The requests
// in flight are bounded for all scans together, each scan holding an equal
// part of the bound while others want some.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace discovery {

// A scan alone may hold half (256): a /24 full of hosts that never answer is
// then probed in one round of 1.5 s. With the port probe's 768 sockets this
// may pass the 1024 open files that some systems give a process by default,
// but only while many scans run at once, and then a request that finds no
// descriptor ends at once without a name.
inline constexpr size_t kCastProbesInFlight = 512;

class CastProbes {
public:
    // Called on the probes' thread as each request ends ("" for no name).
    using Done = std::function<void(const std::string& host, std::string name)>;
    explicit CastProbes(Done done) : done_(std::move(done)) {}
    ~CastProbes() { stop(); }
    CastProbes(const CastProbes&) = delete;

    // Queues a request and starts it as soon as the scan's part allows;
    // never blocks. The thread is started by the first; none to be had: no
    // Cast names for this scan.
    void add(std::string host);
    // Ends the requests under way and drops the rest; the thread is joined
    // when it returns, and `done` is not called again.
    void stop();

private:
    struct Transfer;
    void run();
    bool startQueued(std::vector<Transfer*>& running);

    Done done_;
    std::mutex m_;
    std::deque<std::string> queued_;
    bool stopping_ = false;
    CURLM* multi_ = nullptr;
    std::vector<std::thread> thread_;
};

} // namespace discovery
