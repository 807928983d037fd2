#pragma once
// The route table: every path the API serves, in one place.
#include "adb/runner.h"
#include "gateway/guard.h"
#include "gateway/http.h"

namespace gateway {

// The router with every route registered; handlers reach adb through `adb`.
Handler buildRouter(const GuardConfig& config, const adb::AdbRunner& adb);

// The guard around the router: the handler the server uses.
Handler buildApp(const GuardConfig& config, const adb::AdbRunner& adb);

} // namespace gateway
