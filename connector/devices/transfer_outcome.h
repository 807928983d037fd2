#pragma once
// What the file routes share: the runners they use, the console's clock for
// a transfer, and how a run's outcome becomes the reply.
#include <chrono>
#include <memory>
#include <string>

#include "adb/runner.h"
#include "core/handler.h"
#include "devices/reply.h"
#include "devices/uploads.h"

namespace devices {

inline constexpr core::Seconds kTransferLimit{600};
inline constexpr core::Seconds kScreenshotLimit{20};

struct TransferDeps {
    adb::TransferRunner run;   // the transfer itself
    adb::AdbRunner adb;        // the device list, for a run that failed
    std::shared_ptr<Uploads> files;
};

// "1.2 s": how long a transfer took, for the console.
std::string elapsedText(std::chrono::steady_clock::time_point since);

// The options of a transfer's run: it ends once the client has gone.
adb::RunOptions endsWithClient(const core::Request& req);

// A failed run's reply, as the shell answers: 502 with "lost" and "state"
// when the device list no longer has the device ready, 200 otherwise;
// "error" and "hint" beside adb's words in "out" either way.
core::Reply failedTransfer(const TransferDeps& deps, const std::string& serial, adb::RunResult run,
                           std::string error, HintReader hintOf);

} // namespace devices
