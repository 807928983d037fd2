#pragma once
// "/v1/hello": the greeting.
#include <string>

#include "gateway/api.h"
#include "gateway/guard.h"

namespace gateway {

// What the greeting tells an authenticated page of the adb in use, so that it
// need not read versions: adb older than Platform-Tools 30 has neither `pair`
// nor `mdns`.
struct AdbFacts {
    std::string version;
    bool canPair = false;
    bool canMdns = false;
};

// The greeting; the session code and the clock decide "authenticated", which
// adds the facts of the adb in use.
apiFunc handleHello(const GuardConfig& config, AdbFacts adb);

} // namespace gateway
