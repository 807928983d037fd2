#include "adb/runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "core/format.h"
#include "platform/process.h"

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

// A run's output as it is read: within its own cap and the shared budget,
// whether the child's side has ended, and where it was cut if it was.
class Output {
public:
    Output(size_t maxOutput, size_t maxOutputAll) : max_(maxOutput), share_(maxOutputAll) {}

    // Reads what comes within `wait`; false once the output is cut.
    bool read(sys::Process& p, milliseconds wait) {
        part_.clear();
        auto rs = sys::readOutput(p, part_, wait);
        if (rs == sys::ReadStatus::Eof || rs == sys::ReadStatus::Failed) ended = true;
        if (part_.empty()) return true;
        size_t fits = std::min(part_.size(), max_ - text.size());
        if (!share_.makeRoom(text, fits, max_)) {
            // All runs together hold as much as they may: this one ends here.
            cutAt = text.size();
            return false;
        }
        text.append(part_, 0, fits);
        if (fits < part_.size()) {
            // No more is read: the child is stopped and the reply carries what came.
            cutAt = max_;
            return false;
        }
        return true;
    }

    std::string text;
    bool ended = false;  // the child closed its output, or reading it failed
    size_t cutAt = 0;

private:
    size_t max_;
    OutputShare share_;
    std::string part_;
};

// One step of a run until `end`: more output, or once the output has ended
// (the child closed it but may run on), the exit status. False when the
// output is cut.
bool step(sys::Process& p, Output& out, std::optional<sys::ExitStatus>& status, Clock::time_point end) {
    if (out.ended) {
        status = sys::waitExit(p, until(end));
        return true;
    }
    // Without the exit status yet, look again for it now and then.
    return out.read(p, status ? until(end) : std::min(until(end), milliseconds(50)));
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

    Output out(maxOutput, maxOutputAll);
    auto cut = [&] {
        sys::killProcess(p);
        sys::waitExit(p, milliseconds(1000));
        return RunResult{std::move(out.text),
                         core::makeError("output cut at " + sizeText(out.cutAt) + "; the run was stopped")};
    };

    // Collect, until the child ends or its deadline passes.
    auto now = Clock::now();
    std::optional<sys::ExitStatus> status = sys::waitExit(p, milliseconds(0));
    while (!status && now < deadline) {
        if (!step(p, out, status, deadline)) return cut();
        now = Clock::now();
        if (!status) status = sys::waitExit(p, milliseconds(0));
    }

    // The grace period: the rest of the output, and the end of a child
    // killed at its deadline.
    const auto graceEnd = now + grace;
    if (!status) sys::killProcess(p);
    while (now < graceEnd && !(out.ended && status)) {
        if (!step(p, out, status, graceEnd)) return cut();
        now = Clock::now();
        if (!status) status = sys::waitExit(p, milliseconds(0));
    }
    if (!status) {
        sys::killProcess(p);
        status = sys::waitExit(p, milliseconds(1000));
    }

    if (Clock::now() >= deadline) return {std::move(out.text), timeoutError()};
    if (status && status->lost)
        return {std::move(out.text), core::makeError("exit status unknown: another waiter took it")};
    if (status && (status->signal != 0 || status->code != 0))
        return {std::move(out.text), core::makeError(exitText(status->code, status->signal))};
    if (!out.ended)
        return {std::move(out.text),
                core::makeError("output still open " +
                                core::durationText(std::chrono::duration_cast<core::Seconds>(grace)) +
                                " after the process ended (grace period expired)")};
    return {std::move(out.text), std::nullopt};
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
