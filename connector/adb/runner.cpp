#include "adb/runner.h"

#include <algorithm>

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

RunResult runProgram(const std::string& exe, core::Seconds limit, const std::vector<std::string>& args,
                     milliseconds grace) {
    const auto deadline = Clock::now() + limit;
    auto timeoutError = [&] { return core::makeError("timeout after " + core::durationText(limit)); };
    if (limit.count() <= 0) return {"", timeoutError()};

    auto started = sys::spawnPiped(exe, args);
    if (!started) return {"", started.error()};
    sys::Process p = std::move(*started);

    std::string out;
    std::optional<sys::ExitStatus> status;
    std::optional<Clock::time_point> graceEnd;
    bool eof = false, killed = false;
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
        auto rs = sys::readOutput(p, out, wait);
        if (rs == sys::ReadStatus::Eof || rs == sys::ReadStatus::Failed) eof = true;
    }
    if (!status) {
        sys::killProcess(p);
        status = sys::waitExit(p, milliseconds(1000));
    }

    if (Clock::now() >= deadline) return {std::move(out), timeoutError()};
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

} // namespace adb
