#pragma once
// The greeting: that the connector runs, whether the page's session code is
// right, and what its adb can do.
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
