#include "host/patterns.h"

#include "adb/version.h"

namespace host {

void compilePatterns() {
    adb::adbVersionPattern();
    adb::adbReleasePattern();
}

} // namespace host
