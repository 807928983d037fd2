#pragma once
// Reply pieces the device routes share.
#include <map>
#include <string>

#include "adb/runner.h"
#include "core/json.h"

namespace devices {

using ReplyMembers = std::map<std::string, core::Json>;

// A failed run's error text under "error"; nothing for a run that succeeded.
inline void putRunError(ReplyMembers& reply, const adb::RunResult& run) {
    if (run.err) reply["error"] = run.err->message;
}

} // namespace devices
