#pragma once
// Runs adb: one child process per call, standard output and standard error
// collected as one text, a deadline that kills the child, and a grace period
// for output after the exit or the deadline. Runs are never serialised.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adb/output_budget.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/lease.h"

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

// One run of exe with the given limit; the general form behind runAdb.
// `budget` is the shared output budget as this run sees it (output_budget.h):
// a run that finds no room for its start share within the budget's wait (and
// its own limit) is refused unstarted with the error of a cut run.
RunResult runProgram(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args,
                     std::chrono::milliseconds grace = kGracePeriod, size_t maxOutput = kMaxOutput,
                     OutputBudget budget = {});

// Kills every child that a run is waiting for now, with the processes left
// in its group, so that none outlives the program; the runs then return at
// once. From then on no run starts: each fails at once with an error.
void endAllRuns();

// The one run that the shutdown watcher makes after endAllRuns ("kill-server").
RunResult runLast(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args);

// How handlers reach adb, so tests can put a fake in its place.
using AdbRunner = std::function<RunResult(core::Seconds, const std::vector<std::string>&)>;

// runAdb: runs of the adb executable at `adbPath`.
AdbRunner runAdb(std::string adbPath);
// The same through runLast, for the shutdown watcher.
AdbRunner runAdbLast(std::string adbPath);

// "exit status 1", "exit status 0xc0000005", "signal: killed".
std::string exitText(long long code, int signal);

} // namespace adb
