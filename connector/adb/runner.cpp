#include "adb/runner.h"

#include <algorithm>
#include <memory>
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

bool Runs::mayStart(bool last) const {
    std::lock_guard<std::mutex> hold(m_);
    return !ending_ || last;
}

void Runs::add(platform::Process& p, bool last) {
    std::lock_guard<std::mutex> hold(m_);
    running_.insert(&p);
    // Started while endAll went through the list: it ends now too.
    if (ending_ && !last) platform::killProcess(p);
}

void Runs::remove(platform::Process& p) {
    std::lock_guard<std::mutex> hold(m_);
    running_.erase(&p);
}

void Runs::endAll() {
    std::lock_guard<std::mutex> hold(m_);
    ending_ = true;
    for (platform::Process* p : running_) platform::killProcess(*p);
}

void RunStop::stop() {
    std::lock_guard<std::mutex> hold(m_);
    stopped_ = true;
    if (running_) platform::killProcess(*running_);
}

bool RunStop::stopped() const {
    std::lock_guard<std::mutex> hold(m_);
    return stopped_;
}

bool RunStop::attach(platform::Process& p) {
    std::lock_guard<std::mutex> hold(m_);
    if (stopped_) return false;
    running_ = &p;
    return true;
}

void RunStop::detach() {
    std::lock_guard<std::mutex> hold(m_);
    running_ = nullptr;
}

RunResult Runs::run(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args,
                    const RunOptions& options) {
    return runProgram(exe, limit, args, kGracePeriod, kMaxOutput, {}, this, false, options);
}

RunResult Runs::runLast(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args) {
    return runProgram(exe, limit, args, kGracePeriod, kMaxOutput, OutputBudget(kMaxOutputAll, 0), this, true);
}

namespace {
// A child among its runs, and known to its stop, while it runs.
struct Running {
    Runs* runs;
    RunStop* stop;
    platform::Process& p;
    bool stopped = false;  // its stop came before it started
    Running(Runs* r, RunStop* s, platform::Process& process, bool last) : runs(r), stop(s), p(process) {
        if (runs) runs->add(p, last);
        if (stop && !stop->attach(p)) {
            stopped = true;
            platform::killProcess(p);
        }
    }
    ~Running() {
        if (stop) stop->detach();
        if (runs) runs->remove(p);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

std::string sizeText(size_t bytes) {
    if (bytes > 0 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// A run's output as it is read: within its own cap and the shared budget,
// whether the child's side has ended, and where it was cut if it was.
class Output {
public:
    // `share` holds the start share, for which `text` is made room.
    Output(size_t maxOutput, std::shared_ptr<OutputShare> share, size_t start,
           const std::function<bool(std::string_view)>& onOutput)
        : max_(maxOutput), share_(std::move(share)), onOutput_(onOutput) {
        if (!onOutput_) text.reserve(start);
    }

    // Reads what comes within `wait`; false once the output is cut, or its
    // taker wants no more.
    bool read(platform::Process& p, milliseconds wait) {
        part_.clear();
        auto rs = platform::readOutput(p, part_, wait);
        if (rs == platform::ReadStatus::Eof || rs == platform::ReadStatus::Failed) ended = true;
        if (part_.empty()) return true;
        if (onOutput_) {
            if (onOutput_(part_)) return true;
            taken = true;
            return false;
        }
        size_t fits = std::min(part_.size(), max_ - text.size());
        if (!share_->makeRoom(text, fits, max_)) {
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

    bool streaming() const { return bool(onOutput_); }

    std::string text;
    bool ended = false;  // the child closed its output, or reading it failed
    bool taken = false;  // its taker ended the run
    size_t cutAt = 0;

private:
    size_t max_;
    std::shared_ptr<OutputShare> share_;
    const std::function<bool(std::string_view)>& onOutput_;
    std::string part_;
};

core::Error cutError(size_t at) {
    return core::makeError("output cut at " + sizeText(at) + "; the run was stopped");
}

// One step of a run until `end`: more output, or once the output has ended
// (the child closed it but may run on), the exit status. False when the
// output is cut.
// A run that may be cancelled looks at its flag this often.
constexpr milliseconds kCancelLook{50};

bool step(platform::Process& p, Output& out, std::optional<platform::ExitStatus>& status, Clock::time_point end,
          bool cancellable, std::optional<Clock::time_point> nextIdle) {
    milliseconds wait = cancellable ? std::min(until(end), kCancelLook) : until(end);
    if (nextIdle) wait = std::min(wait, until(*nextIdle));
    if (out.ended) {
        status = platform::waitExit(p, wait);
        return true;
    }
    // Without the exit status yet, look again for it now and then; a run
    // that goes on sleeps until its output, its end (which closes the pipe)
    // or its next idle call: an idle stream wakes nobody.
    return out.read(p, status || out.streaming() ? wait : std::min(wait, milliseconds(50)));
}
} // namespace

RunResult runProgram(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args,
                     milliseconds grace, size_t maxOutput, OutputBudget budget, Runs* runs, bool last,
                     const RunOptions& options) {
    auto timeoutError = [&] { return core::makeError("timeout after " + core::durationText(limit)); };
    if (limit.count() <= 0) return {"", timeoutError()};
    if (runs && !runs->mayStart(last)) return {"", core::makeError("not started: the connector is stopping")};
    // The reply to this run will need room for at least a small output: a run
    // that cannot have it waits for replies on their way to end, or is cut
    // before anything runs.
    auto share = std::make_shared<OutputShare>(budget.all);
    const size_t start = std::min(budget.start, maxOutput);
    if (!share->takeStart(start, std::min<milliseconds>(budget.wait, limit))) return {"", cutError(0)};
    // The limit is adb's own: it counts from adb's start, not from the wait.
    const auto deadline = Clock::now() + limit;

    auto started = platform::spawnPiped(exe, args, {options.errorsTo});
    if (!started) return {"", started.error()};
    platform::Process p = std::move(*started);
    Running running(runs, options.stop.get(), p, last);

    Output out(maxOutput, share, start, options.onOutput);
    // The output leaves with its share, which its keeper lets go.
    auto result = [&](std::optional<core::Error> err) {
        return RunResult{std::move(out.text), std::move(err), core::Lease(share)};
    };
    auto cut = [&] {
        platform::killProcess(p);
        platform::waitExit(p, milliseconds(1000));
        return result(cutError(out.cutAt));
    };

    const std::function<bool()>& cancelled = options.cancelled;
    auto cancel = [&] {
        platform::killProcess(p);
        platform::waitExit(p, milliseconds(1000));
        return result(core::makeError("cancelled"));
    };
    // A run that goes on is told now and then that it still does; the
    // interval is read afresh, as the call may have changed it.
    auto idleFrom = Clock::now();
    auto idleAt = [&]() -> std::optional<Clock::time_point> {
        if (!options.idle || options.idleEvery.count() <= 0) return std::nullopt;
        return idleFrom + options.idleEvery;
    };
    auto idleDue = [&] {
        auto at = idleAt();
        if (!at || Clock::now() < *at) return false;
        idleFrom = Clock::now();
        return !options.idle();
    };
    auto ended = [&] { return (cancelled && cancelled()) || (options.stop && options.stop->stopped()) || idleDue(); };
    if (running.stopped) return cancel();

    // Collect, until the child ends or its deadline passes.
    auto now = Clock::now();
    std::optional<platform::ExitStatus> status = platform::waitExit(p, milliseconds(0));
    while (!status && now < deadline) {
        if (ended()) return cancel();
        if (!step(p, out, status, deadline, bool(cancelled), idleAt())) return out.taken ? cancel() : cut();
        now = Clock::now();
        if (!status) status = platform::waitExit(p, milliseconds(0));
    }

    // The grace period: the rest of the output, and the end of a child
    // killed at its deadline.
    const auto graceEnd = now + grace;
    if (!status) platform::killProcess(p);
    while (now < graceEnd && !(out.ended && status)) {
        if (ended()) return cancel();
        if (!step(p, out, status, graceEnd, bool(cancelled), idleAt())) return out.taken ? cancel() : cut();
        now = Clock::now();
        if (!status) status = platform::waitExit(p, milliseconds(0));
    }
    if (!status) {
        platform::killProcess(p);
        status = platform::waitExit(p, milliseconds(1000));
    }

    if (Clock::now() >= deadline) return result(timeoutError());
    if (status && status->lost) return result(core::makeError("exit status unknown: another waiter took it"));
    if (status && (status->signal != 0 || status->code != 0))
        return result(core::makeError(exitText(status->code, status->signal)));
    if (!out.ended)
        return result(core::makeError("output still open " +
                                      core::durationText(std::chrono::duration_cast<core::Seconds>(grace)) +
                                      " after the process ended (grace period expired)"));
    return result(std::nullopt);
}

AdbRunner runAdb(std::string adbPath, std::shared_ptr<Runs> runs) {
    return [path = std::move(adbPath), runs = std::move(runs)](core::Seconds limit, const std::vector<std::string>& args) {
        return runs->run(path, limit, args);
    };
}

TransferRunner runAdbWith(std::string adbPath, std::shared_ptr<Runs> runs) {
    return [path = std::move(adbPath), runs = std::move(runs)](core::Seconds limit, const std::vector<std::string>& args,
                                                               const RunOptions& options) {
        return runs->run(path, limit, args, options);
    };
}

AdbRunner runAdbLast(std::string adbPath, std::shared_ptr<Runs> runs) {
    return [path = std::move(adbPath), runs = std::move(runs)](core::Seconds limit, const std::vector<std::string>& args) {
        return runs->runLast(path, limit, args);
    };
}

} // namespace adb
