// The live device list beside adb's own track-devices, measured in one run:
// Debian's adb 29 with a server on a private port, an emulated device, and
// the connector started with -adb /usr/bin/adb. The bench runs
// `adb track-devices -l` itself and reads its frames on a thread, beside one
// of the connector's streams read on another; each frame and each event is
// stamped when it is read. The device is connected and disconnected ten
// times: what the connector adds is, for each event, its time less that of
// the direct frame holding the same list. Before that, four streams are
// left idle: the connector's CPU and resident size while they wait. Prints
// "name value" lines that scripts/bench.sh puts in a table. Everything stays
// on loopback.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/event_stream.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "timed_runs.h"

using namespace testing_support;
using namespace bench;

namespace {

// A list as "serial state" lines: what a frame and an event have in common.
std::string keyOfFrame(const std::string& payload) {
    std::istringstream lines(payload);
    std::string line, key;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string serial, state;
        if (fields >> serial >> state) key += serial + " " + state + "\n";
    }
    return key;
}

std::string keyOfEvent(const std::string& data) {
    auto j = nlohmann::json::parse(data, nullptr, false);
    std::string key;
    if (j.is_object() && j.contains("devices") && j["devices"].is_array())
        for (const auto& d : j["devices"])
            key += d.value("serial", "") + " " + d.value("state", "") + "\n";
    return key;
}

struct Stamped {
    double at;  // seconds from the start of the bench
    std::string key;
};

// What a reader has seen, a new entry only when the list changed.
class Seen {
public:
    void add(double at, std::string key) {
        std::lock_guard<std::mutex> hold(m_);
        if (!all_.empty() && all_.back().key == key) return;
        all_.push_back({at, std::move(key)});
    }
    std::vector<Stamped> all() const {
        std::lock_guard<std::mutex> hold(m_);
        return all_;
    }
    std::string lastKey() const {
        std::lock_guard<std::mutex> hold(m_);
        return all_.empty() ? "-" : all_.back().key;
    }

private:
    mutable std::mutex m_;
    std::vector<Stamped> all_;
};

// `adb track-devices -l` run directly, its frames (4 hex digits of length,
// then the list) stamped as they are read from its pipe.
class DirectTrack {
public:
    DirectTrack(Clock::time_point t0, const EnvList& env) : t0_(t0) {
        child_ = spawnWithStdoutPipe({kRealAdb, "track-devices", "-l"}, env);
        if (child_.pid > 0) reader_ = std::thread([this] { read(); });
    }
    ~DirectTrack() {
        if (child_.pid > 0) {
            ::kill(child_.pid, SIGTERM);
            ::waitpid(child_.pid, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (child_.out >= 0) ::close(child_.out);
    }
    const Seen& seen() const { return seen_; }

private:
    void read() {
        std::string pending;
        char buf[4096];
        for (ssize_t n; (n = ::read(child_.out, buf, sizeof buf)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            double at = seconds(t0_);
            pending.append(buf, size_t(n));
            while (pending.size() >= 4) {
                size_t length = std::stoul(pending.substr(0, 4), nullptr, 16);
                if (pending.size() < 4 + length) break;
                seen_.add(at, keyOfFrame(pending.substr(4, length)));
                pending.erase(0, 4 + length);
            }
        }
    }
    Clock::time_point t0_;
    PipedChild child_;
    Seen seen_;
    std::thread reader_;
};

// One of the connector's streams, its events stamped as they are read.
class PageWatch {
public:
    PageWatch(Clock::time_point t0, int port, const std::string& code)
        : t0_(t0), events_(port, "/v2/devices/watch", code), reader_([this] {
              while (!stop_)
                  if (auto data = events_.next(0.2)) seen_.add(seconds(t0_), keyOfEvent(*data));
          }) {}
    ~PageWatch() {
        stop_ = true;
        reader_.join();
    }
    const Seen& seen() const { return seen_; }

private:
    Clock::time_point t0_;
    EventStream events_;
    std::atomic<bool> stop_{false};
    Seen seen_;
    std::thread reader_;
};

bool waitFor(const Seen& s, const std::string& key, double limit) {
    auto t0 = Clock::now();
    while (s.lastKey() != key) {
        if (seconds(t0) > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The CPU all of `pid`'s threads have had, in seconds, to the nanosecond
// (the scheduler's own count): clock ticks of 10 ms are too coarse for a
// few seconds of idling. Also how many times they were put on a CPU: a
// thread that wakes to look at something shows there.
struct Scheduled {
    double seconds = 0;
    unsigned long long slices = 0;
};

Scheduled scheduled(int pid) {
    Scheduled sum;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(readText(t.path() / "schedstat"));
        unsigned long long ns = 0, waited = 0, slices = 0;
        if (in >> ns >> waited >> slices) {
            sum.seconds += double(ns) / 1e9;
            sum.slices += slices;
        }
    }
    return sum;
}

// The processes whose parent is `pid`: the connector's adb runs.
std::vector<int> childrenOf(int pid) {
    std::vector<int> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = readText(e.path() / "stat");
        size_t at = stat.rfind(')');  // the name before it may hold spaces
        char state = 0;
        int parent = 0;
        if (at != std::string::npos && std::sscanf(stat.c_str() + at + 1, " %c %d", &state, &parent) == 2 && parent == pid)
            out.push_back(std::stoi(name));
    }
    return out;
}

} // namespace

int main() {
    if (::access(kRealAdb, X_OK) != 0) {
        std::fprintf(stderr, "Debian's adb (%s) is needed\n", kRealAdb);
        return 1;
    }
    TempDir home, appData, deviceDir;
    int serverPort = freePort(), apiPort = freePort();
    // The bench's adb runs and the connector share one adb server on a port
    // of their own. Proxies point at loopback, where nothing answers, should
    // anything try to download.
    EnvList env{{"HOME", home.str()}, {"ANDROID_ADB_SERVER_PORT", std::to_string(serverPort)},
                {"LOCALAPPDATA", appData.str()}, {"https_proxy", "http://127.0.0.1:9"},
                {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"ALL_PROXY", "http://127.0.0.1:9"}};
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    for (const char* k : {"ANDROID_HOME", "ANDROID_SDK_ROOT", "ADB_SERVER_SOCKET", "no_proxy", "NO_PROXY"}) ::unsetenv(k);
    struct ServerStop {
        ~ServerStop() { runAdb({"kill-server"}); }
    } serverStop;
    runAdb({"start-server"});

    const std::string serial = "127.0.0.1:" + std::to_string(freePort());
    Program device({EMULATED_DEVICE_PATH, "--listen", serial, "--workdir", deviceDir.str("root"), "--log",
                    deviceDir.str("services.log")});
    if (!device.waitForOutput("ready", 10)) {
        std::fprintf(stderr, "the emulated device did not start: %s\n", device.err().c_str());
        return 1;
    }
    Program connector({CONNECTOR_PATH, "-adb", kRealAdb, "-no-browser", "-port", std::to_string(apiPort)});
    if (!connector.waitForOutput("Gotowe:", 30)) {
        std::fprintf(stderr, "the connector did not start:\n%s%s", connector.out().c_str(), connector.err().c_str());
        return 1;
    }
    const std::string code = sessionCodeIn(connector.out());
    const int pid = connector.pid();
    const auto t0 = Clock::now();

    // Idle streams. One opened and closed first, so that what the first
    // stream of a run sets up once is not counted per stream.
    const std::string none;  // the list with no device
    {
        PageWatch warm(t0, apiPort, code);
        if (!waitFor(warm.seen(), none, 20)) {
            std::fprintf(stderr, "no first event on the live list\n");
            return 1;
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rssBefore = residentKiB(pid);
    const int kIdle = 4;
    const double kIdleSeconds = 5;
    // The reference: the connector's CPU with no stream open, for as long.
    {
        const Scheduled s0 = scheduled(pid);
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        const Scheduled s1 = scheduled(pid);
        const double took = seconds(idleStart);
        std::printf("idle_cpu_base_ms_per_s %.3f\nidle_wakeups_base_per_s %.1f\n", (s1.seconds - s0.seconds) * 1e3 / took,
                    double(s1.slices - s0.slices) / took);
    }
    {
        std::vector<std::unique_ptr<PageWatch>> idle;
        for (int i = 0; i < kIdle; ++i) {
            idle.push_back(std::make_unique<PageWatch>(t0, apiPort, code));
            if (!waitFor(idle.back()->seen(), none, 20)) {
                std::fprintf(stderr, "no first event on idle stream %d\n", i);
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long rssIdle = residentKiB(pid);
        // Each stream's own adb run, not the connector's memory, but what the stream costs too.
        const std::vector<int> runs = childrenOf(pid);
        long runsKiB = 0;
        double runsCpu0 = 0;
        for (int c : runs) {
            runsKiB += residentKiB(c);
            runsCpu0 += scheduled(c).seconds;
        }
        const double ticks0 = cpuSeconds(pid);
        const Scheduled s0 = scheduled(pid);
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        const double took = seconds(idleStart);
        const Scheduled s1 = scheduled(pid);
        const double ticks = cpuSeconds(pid) - ticks0, sched = s1.seconds - s0.seconds;
        double runsCpu = -runsCpu0;
        for (int c : runs) runsCpu += scheduled(c).seconds;
        std::printf("idle_adb_runs %zu\nidle_adb_run_kib %ld\nidle_adb_runs_cpu_ms_per_s %.3f\n", runs.size(),
                    runs.empty() ? 0 : runsKiB / long(runs.size()), std::max(0.0, runsCpu * 1e3 / took));
        size_t events = 0;
        for (const auto& w : idle) events += w->seen().all().size() - 1;
        std::printf("idle_streams %d\nidle_seconds %.1f\nidle_cpu_ms_per_s %.3f\nidle_cpu_ticks_ms_per_s %.1f\n"
                    "idle_wakeups_per_s %.1f\nidle_events %zu\nidle_rss_before_kib %ld\nidle_rss_kib %ld\nidle_per_stream_kib %.1f\n",
                    kIdle, took, sched * 1e3 / took, ticks * 1e3 / took, double(s1.slices - s0.slices) / took, events, rssBefore, rssIdle,
                    double(rssIdle - rssBefore) / kIdle);
        std::fflush(stdout);
    }

    // Changes: adb connect and adb disconnect of the device, each seen
    // through by both sides (and a little longer) before the next.
    DirectTrack direct(t0, env);
    PageWatch page(t0, apiPort, code);
    if (!waitFor(direct.seen(), none, 20) || !waitFor(page.seen(), none, 20)) {
        std::fprintf(stderr, "no first list from adb or the connector\n");
        return 1;
    }
    const int kChanges = 10;
    const std::string connected = serial + " device\n";
    for (int i = 0; i < kChanges; ++i) {
        bool up = i % 2 == 0;
        Run r = runAdb({up ? "connect" : "disconnect", serial});
        if (!r.ok) {
            std::fprintf(stderr, "adb %s: %s\n", up ? "connect" : "disconnect", r.out.c_str());
            return 1;
        }
        const std::string& want = up ? connected : none;
        if (!waitFor(direct.seen(), want, 10) || !waitFor(page.seen(), want, 10)) {
            std::fprintf(stderr, "change %d not seen: adb says %s, the connector %s\n", i, direct.seen().lastKey().c_str(),
                         page.seen().lastKey().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Each event after the first beside the first direct frame of the same
    // list, in order; an event of a list adb never framed (the connector
    // also asks while a device is between states) has no pair.
    auto frames = direct.seen().all(), events = page.seen().all();
    std::vector<double> added;
    size_t from = 1, unpaired = 0;
    for (size_t e = 1; e < events.size(); ++e) {
        size_t f = from;
        while (f < frames.size() && frames[f].key != events[e].key) ++f;
        if (f == frames.size()) {
            ++unpaired;
            continue;
        }
        added.push_back((events[e].at - frames[f].at) * 1e3);
        from = f + 1;
    }
    double largest = added.empty() ? -1 : *std::max_element(added.begin(), added.end());
    std::printf("watch_changes %d\nwatch_frames %zu\nwatch_events %zu\nwatch_paired %zu\nwatch_unpaired %zu\n"
                "watch_added_median_ms %.2f\nwatch_added_max_ms %.2f\n",
                kChanges, frames.size() - 1, events.size() - 1, added.size(), unpaired, median(added), largest);
    connector.signal(SIGINT);
    connector.waitExit(10);
    return 0;
}
