#include "adb/runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "core/format.h"
#include "platform/sys.h"

namespace adb {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds until(Clock::time_point t) {
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(t - Clock::now()));
}

const char* signalName(int sig) {
    switch (sig) {
    case 1: return "hangup";
    case 2: return "interrupt";
    case 6: return "aborted";
    case 9: return "killed";
    case 11: return "segmentation fault";
    case 13: return "broken pipe";
    case 15: return "terminated";
    default: return nullptr;
    }
}
} // namespace

std::string exitText(long long code, int signal) {
    if (signal != 0) {
        const char* name = signalName(signal);
        return std::string("signal: ") + (name ? name : std::to_string(signal).c_str());
    }
    if (code >= 0 && code < 65536) return "exit status " + std::to_string(code);
    char buf[32];
    snprintf(buf, sizeof buf, "exit status 0x%llx", static_cast<unsigned long long>(code));
    return buf;
}

namespace {
// The children running now, so that the program can end them before it exits.
std::mutex runsLock;
std::set<sys::Process*> runs;
bool ending = false;  // endAllRuns was called: no run starts any more
thread_local bool lastRun = false;  // this thread runs the one run let through after that

bool mayStart() {
    std::lock_guard<std::mutex> hold(runsLock);
    return !ending || lastRun;
}

struct Running {
    sys::Process& p;
    explicit Running(sys::Process& process) : p(process) {
        std::lock_guard<std::mutex> hold(runsLock);
        runs.insert(&p);
        // Started while endAllRuns went through the list: it ends now too.
        if (ending && !lastRun) sys::killProcess(p);
    }
    ~Running() {
        std::lock_guard<std::mutex> hold(runsLock);
        runs.erase(&p);
    }
};

// Memory taken by the output buffers of all runs now, counted by capacity.
std::atomic<size_t> outputHeld{0};

// One run's part of the shared budget, given back when the run ends.
class OutputShare {
public:
    explicit OutputShare(size_t budget) : budget_(budget) {}
    ~OutputShare() { outputHeld -= mine_; }
    OutputShare(const OutputShare&) = delete;

    // Grows `out` so that `more` bytes fit; false when the budget has no
    // room. The new buffer is counted whole while the old one is copied.
    bool makeRoom(std::string& out, size_t more, size_t maxOutput) {
        size_t need = out.size() + more;
        if (need <= out.capacity()) return true;
        size_t old = out.capacity();
        size_t want = std::min(maxOutput, std::max({need, 2 * old, size_t(65536)}));
        if (!take(want) && !take(want = need)) return false;
        // A new string of exactly that size: reserve on this one could double.
        std::string bigger;
        bigger.reserve(want);
        bigger.append(out);
        out.swap(bigger);
        bigger = std::string();
        give(old);
        return true;
    }

private:
    bool take(size_t n) {
        size_t held = outputHeld.load();
        do {
            if (held + n > budget_) return false;
        } while (!outputHeld.compare_exchange_weak(held, held + n));
        mine_ += n;
        return true;
    }
    void give(size_t n) {
        n = std::min(n, mine_);
        outputHeld -= n;
        mine_ -= n;
    }
    size_t budget_;
    size_t mine_ = 0;
};

std::string sizeText(size_t bytes) {
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}
} // namespace

void endAllRuns() {
    std::lock_guard<std::mutex> hold(runsLock);
    ending = true;
    for (sys::Process* p : runs) sys::killProcess(*p);
}

RunResult runLast(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args) {
    lastRun = true;
    RunResult r = runProgram(exe, limit, args);
    lastRun = false;
    return r;
}

RunResult runProgram(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args,
                     milliseconds grace, size_t maxOutput, size_t maxOutputAll) {
    const auto deadline = Clock::now() + limit;
    auto timeoutError = [&] { return core::makeError("timeout after " + core::durationText(limit)); };
    if (limit.count() <= 0) return {"", timeoutError()};
    if (!mayStart()) return {"", core::makeError("not started: the connector is stopping")};

    auto started = sys::spawnPiped(exe, args);
    if (!started) return {"", started.error()};
    sys::Process p = std::move(*started);
    Running running(p);

    std::string out, part;
    OutputShare share(maxOutputAll);
    size_t cutAt = 0;
    std::optional<sys::ExitStatus> status;
    std::optional<Clock::time_point> graceEnd;
    bool eof = false, killed = false, cut = false;
    for (;;) {
        auto now = Clock::now();
        if (!status) status = sys::waitExit(p, milliseconds(0));
        if (!graceEnd && (status || now >= deadline)) graceEnd = now + grace;
        if (!status && now >= deadline && !killed) {
            sys::killProcess(p);
            killed = true;
        }
        if (graceEnd && now >= *graceEnd) break;
        auto limitPoint = graceEnd ? *graceEnd : deadline;
        if (eof) {
            if (status) break;
            // The child closed its output but runs on.
            status = sys::waitExit(p, until(limitPoint));
            continue;
        }
        // Without the exit status yet, look again for it now and then.
        auto wait = status ? until(limitPoint) : std::min(until(limitPoint), milliseconds(50));
        part.clear();
        auto rs = sys::readOutput(p, part, wait);
        if (rs == sys::ReadStatus::Eof || rs == sys::ReadStatus::Failed) eof = true;
        if (part.empty()) continue;
        size_t fits = std::min(part.size(), maxOutput - out.size());
        if (!share.makeRoom(out, fits, maxOutput)) {
            // All runs together hold as much as they may: this one ends here.
            cutAt = out.size();
            cut = true;
            break;
        }
        out.append(part, 0, fits);
        if (fits < part.size()) {
            // No more is read: the child is stopped and the reply carries what came.
            cutAt = maxOutput;
            cut = true;
            break;
        }
    }
    if (cut) {
        sys::killProcess(p);
        sys::waitExit(p, milliseconds(1000));
        return {std::move(out), core::makeError("output cut at " + sizeText(cutAt) + "; the run was stopped")};
    }
    if (!status) {
        sys::killProcess(p);
        status = sys::waitExit(p, milliseconds(1000));
    }

    if (Clock::now() >= deadline) return {std::move(out), timeoutError()};
    if (status && status->lost)
        return {std::move(out), core::makeError("exit status unknown: another waiter took it")};
    if (status && (status->signal != 0 || status->code != 0))
        return {std::move(out), core::makeError(exitText(status->code, status->signal))};
    if (!eof)
        return {std::move(out), core::makeError("output still open " + core::durationText(
                                                    std::chrono::duration_cast<core::Seconds>(grace)) +
                                                " after the process ended (grace period expired)")};
    return {std::move(out), std::nullopt};
}

AdbRunner runAdb(std::string adbPath) {
    return [path = std::move(adbPath)](core::Seconds limit, const std::vector<std::string>& args) {
        return runProgram(path, limit, args);
    };
}

AdbRunner runAdbLast(std::string adbPath) {
    return [path = std::move(adbPath)](core::Seconds limit, const std::vector<std::string>& args) {
        return runLast(path, limit, args);
    };
}

} // namespace adb
