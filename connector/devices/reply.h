#pragma once
// Reply pieces the device routes share.
#include <map>
#include <string>

#include "adb/runner.h"
#include "core/json.h"
#include "devices/hint.h"

namespace devices {

using ReplyMembers = std::map<std::string, core::Json>;

using HintReader = std::string (*)(std::string_view output, std::string_view error);

// A failed run's error text under "error" and its word under "hint";
// nothing for a run that succeeded.
inline void putRunError(ReplyMembers& reply, const adb::RunResult& run, HintReader hintOf = failureHint) {
    if (!run.err) return;
    reply["error"] = run.err->message;
    reply["hint"] = hintOf(run.out, run.err->message);
}

} // namespace devices
