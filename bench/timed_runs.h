#pragma once
// What the file bench times with: adb run directly, a page's request to
// the connector, and what a process uses (memory, CPU), all read from /proc.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

extern const char* const kRealAdb;

double median(std::vector<double> v);

// Runs go in pairs, and the side that goes first changes with each pair:
// direct, connector, connector, direct, direct, ...
bool oursAt(int i);

double seconds(Clock::time_point t0);

// A field of /proc/PID/status in KiB; -1 when the process is gone.
long residentKiB(int pid, const char* field = "VmRSS:");

// Seconds of CPU `pid` has used so far.
double cpuSeconds(int pid);

// adb run as plainly as it can be (posix_spawn, its output read to the end
// from one pipe, waitpid), in this process's environment: what a user types.
struct Run {
    bool ok = false;
    std::string out;
};
Run runAdb(const std::vector<std::string>& args);

// One request on a new connection as a page's browser sends it: the head,
// then the body (a file, sent from disk as a browser sends a chosen file),
// and the reply read until the server closes. `sent` is when the last byte
// of the body left, `headAt` when the reply's head came; `bytes` counts the reply's body without keeping it.
struct Exchange {
    int status = 0;
    double sentAt = 0, headAt = 0, doneAt = 0;  // seconds from the start
    size_t bytes = 0;
    std::string head, start;  // the reply's head and its body's first bytes
};
Exchange pageRequest(int port, const std::string& head, const std::string& bodyFile = "");

// `size` bytes that repeat nowhere, so that nothing on the way can shrink them.
std::string noise(size_t size);

// The highest resident size of `pid` while it lives, read every 20 ms.
class Sampler {
public:
    explicit Sampler(int pid) : pid_(pid), thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), residentKiB(pid_));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~Sampler() {
        stop_ = true;
        thread_.join();
    }
    long peak() const { return std::max(peak_.load(), residentKiB(pid_)); }

private:
    int pid_;
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

} // namespace bench
