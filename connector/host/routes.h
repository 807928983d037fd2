#pragma once
// The route table and the wiring of the whole program: the one place that
// knows every subsystem.
#include <string>

#include "adb/runner.h"
#include "gateway/guard.h"
#include "gateway/http.h"
#include "gateway/pages.h"
#include "gateway/router.h"

namespace host {

// Every route in the order of registration.
std::vector<gateway::Route> routeTable(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                                       const gateway::AdbFacts& adbFacts);

// The router with every route registered; handlers reach adb through `adb`,
// and the greeting reports `adbFacts`.
gateway::Handler buildRouter(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                             const gateway::AdbFacts& adbFacts);

// The guard on each request's head, then the router: what the server serves.
gateway::App buildApp(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                          const gateway::AdbFacts& adbFacts);

} // namespace host
