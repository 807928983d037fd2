#pragma once
// Runs adb: one child process per call, standard output and standard error
// collected as one text, a deadline that kills the child, and a grace period
// for output after the exit or the deadline. Runs are never serialised.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "adb/output_budget.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/lease.h"
#include "platform/process.h"

namespace adb {

struct RunResult {
    std::string out;                 // on every path, also beside an error
    std::optional<core::Error> err;  // none on success
    // The output's share of the budget: whoever keeps `out` keeps this with it.
    core::Lease hold = {};
};

inline constexpr std::chrono::milliseconds kGracePeriod{3000};
// One run's collected output at most; past it the child is stopped. Generous
// for "dumpsys" and "logcat -d", and a bound on what a faulty adb can make us hold.
inline constexpr size_t kMaxOutput = size_t(64) << 20;

class Runs;

// A way to end one run from another thread: a live list's page that went
// away. Once stopped, the child is killed if it runs, and a run that has not
// started yet fails at once.
class RunStop {
public:
    void stop();
    bool stopped() const;
    // For runProgram: the child while it runs; false when stopped already.
    bool attach(platform::Process& p);
    void detach();

private:
    mutable std::mutex m_;
    platform::Process* running_ = nullptr;
    bool stopped_ = false;
};

// What a run may need beyond its limit and arguments.
struct RunOptions {
    // Standard error to this file: `out` is then standard output alone, as
    // the bytes of a screenshot need.
    std::string errorsTo;
    // Asked now and then while the child runs; once true, the child is
    // killed and the run fails: its reply has nobody to go to.
    std::function<bool()> cancelled;
    // A run that goes on (adb's track-devices): each part of its output as
    // it comes, kept nowhere else; false ends the run. `idle` is called
    // every `idleEvery` whatever comes, and false ends the run too; the
    // interval is read again after each call, so `idle` may change it.
    std::function<bool(std::string_view)> onOutput;
    std::function<bool()> idle;
    std::chrono::milliseconds idleEvery{0};
    std::shared_ptr<RunStop> stop;
};

// One run of exe with the given limit; the general form behind runAdb.
// `budget` is the shared output budget as this run sees it (output_budget.h):
// a run that finds no room for its start share within the budget's wait (and
// its own limit) is refused unstarted with the error of a cut run. With
// `runs`, the run is one of those that `runs->endAll()` ends, and after that
// it is not started unless it is the `last` one.
RunResult runProgram(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args,
                     std::chrono::milliseconds grace = kGracePeriod, size_t maxOutput = kMaxOutput,
                     OutputBudget budget = {}, Runs* runs = nullptr, bool last = false,
                     const RunOptions& options = {});

// The runs under way of one program, so that it can end them all before it
// exits. The host owns it and hands it to the runners it makes.
class Runs {
public:
    // A run of exe among these.
    RunResult run(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args,
                  const RunOptions& options = {});
    // The one run let through after endAll ("kill-server" at shutdown); its
    // output is not looked at, so it never waits for room in the budget.
    RunResult runLast(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args);

    // Kills every child that a run is waiting for now, with the processes
    // left in its group, so that none outlives the program; the runs then
    // return at once. From then on no run starts but the last: each fails
    // at once with an error.
    void endAll();

    // For runProgram: whether a run may start, and its child while it runs.
    bool mayStart(bool last) const;
    void add(platform::Process& p, bool last);
    void remove(platform::Process& p);

private:
    mutable std::mutex m_;
    std::set<platform::Process*> running_;
    bool ending_ = false;  // endAll was called
};

// How handlers reach adb, so tests can put a fake in its place.
using AdbRunner = std::function<RunResult(core::Seconds, const std::vector<std::string>&)>;

// The same with options, for the routes that move files.
using TransferRunner =
    std::function<RunResult(core::Seconds, const std::vector<std::string>&, const RunOptions&)>;

// runAdb: runs of the adb executable at `adbPath`, among `runs`.
AdbRunner runAdb(std::string adbPath, std::shared_ptr<Runs> runs);
TransferRunner runAdbWith(std::string adbPath, std::shared_ptr<Runs> runs);
// The same through Runs::runLast, for the shutdown watcher.
AdbRunner runAdbLast(std::string adbPath, std::shared_ptr<Runs> runs);

// "exit status 1", "exit status 0xc0000005", "signal: killed".
std::string exitText(long long code, int signal);

} // namespace adb
