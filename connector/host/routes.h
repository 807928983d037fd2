#pragma once
// The route table and the wiring of the whole program: the one place that
// knows every subsystem.
#include <string>

#include "adb/runner.h"
#include "devices/transfer_outcome.h"
#include "gateway/guard.h"
#include "gateway/http.h"
#include "gateway/hello.h"
#include "gateway/route.h"

namespace host {

// Every route with its rules, in the order of registration: the one place
// that names the paths.
// `transfers` serves the file routes; without its runner they run through
// `adb`, and without its folder they use the per-user data folder's.
gateway::RouteTable routeTable(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                               const gateway::AdbFacts& adbFacts, devices::TransferDeps transfers = {});

// The guard on each request's head, then the router: what the server serves.
gateway::App buildApp(const gateway::GuardConfig& config, const adb::AdbRunner& adb,
                      const gateway::AdbFacts& adbFacts, devices::TransferDeps transfers = {});

// Where uploads and pulled files stay while they travel.
std::string transferFolder();

} // namespace host
