#include "host/init_process.h"

#include "core/curl_init.h"
#include "core/log.h"
#include "core/memory_reserve.h"
#include "host/patterns.h"
#include "platform/console.h"

namespace host {

void initProcess() {
    compilePatterns();
    core::ensureCurl();
    // Room for the destructors that allocate, should memory run out.
    core::armMemoryReserve();
    core::setLogOutput({platform::localTimeOfDay, platform::writeStdout, false});
}

} // namespace host
