#include "devices/transfer_outcome.h"

#include <cstdio>

#include "devices/device_list.h"
#include "devices/hint.h"

namespace devices {

std::string elapsedText(std::chrono::steady_clock::time_point since) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

adb::RunOptions endsWithClient(const core::Request& req) {
    adb::RunOptions options;
    options.cancelled = req.clientGone;
    return options;
}

core::Reply failedTransfer(const TransferDeps& deps, const std::string& serial, adb::RunResult run,
                           std::string error, HintReader hintOf) {
    ReplyMembers reply;
    reply["hint"] = hintOf(run.out, run.err ? run.err->message : "");
    reply["error"] = std::move(error);
    int status = 200;
    // adb's words do not always say that the device went (an install cut
    // short names no reason): the list decides, and a failure is rare
    // enough to pay for it.
    std::string state = deviceState(deps.adb, serial);
    if (state != "device") {
        status = 502;
        reply["lost"] = true;
        reply["state"] = state;
        if (!lostDeviceHint(run.out) && !limitHint(run.err ? run.err->message : ""))
            reply["hint"] = std::string(state.empty() ? kHintNotFound : state == "unauthorized" ? kHintUnauthorized : kHintOffline);
    }
    reply["out"] = std::move(run.out);
    return core::Reply{status, core::mapObject(std::move(reply)), std::move(run.hold)};
}

} // namespace devices
