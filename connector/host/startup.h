#pragma once
// The connector's process from start to exit.
#include <memory>
#include <string>
#include <vector>

#include "adb/runner.h"
#include "devices/uploads.h"

namespace host {

// Runs the start-up sequence and then serves; returns the exit status when
// start-up ends early or serving stops. The shutdown watcher ends the
// process by itself.
int runConnector(const std::string& program, const std::vector<std::string>& args);

// The watcher: waits for the interrupt or termination signal, ends every adb
// run of `runs` and lets no new one start, stops the adb server (4 s)
// through `lastAdb` and ends the process with status 0.
[[noreturn]] void releaseOnExit(std::shared_ptr<adb::Runs> runs, adb::AdbRunner lastAdb,
                                std::shared_ptr<devices::Uploads> files);

std::string banner();

} // namespace host
