#include "host/patterns.h"

#include "adb/version.h"
#include "devices/patterns.h"
#include "discovery/mdns_parser.h"

namespace host {

void compilePatterns() {
    adb::adbVersionPattern();
    adb::adbReleasePattern();
    devices::serialPattern();
    devices::addrPattern();
    devices::pairCodePattern();
    discovery::mdnsLinePattern();
}

} // namespace host
