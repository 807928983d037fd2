// normAddr and the input patterns: an accepted address matches the address
// pattern and ends with a port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto [addr, ok] = devices::normAddr(text);
    if (ok && (!devices::wholeMatch(devices::addrPattern(), addr) || addr.find(':') == std::string::npos))
        std::abort();
    (void)devices::wholeMatch(devices::serialPattern(), text);
    (void)devices::wholeMatch(devices::pairCodePattern(), text);
    return 0;
}
