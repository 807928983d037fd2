#include "host/patterns.h"

#include "adb/version.h"
#include "devices/patterns.h"

namespace host {

void compilePatterns() {
    adb::adbVersionPattern();
    adb::adbReleasePattern();
    devices::serialPattern();
    devices::addrPattern();
    devices::pairCodePattern();
}

} // namespace host
