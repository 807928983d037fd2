// normAddr and the input patterns. The rule: the trimmed text is taken when
// it matches the address pattern (at most 100 characters), and then reaches
// adb unchanged or, when it names no port, with ":5555" added, so up to 105
// characters reach adb; what is accepted always ends with a port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "devices/patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string trimmed(core::trimSpace(text));
    auto [addr, ok] = devices::normAddr(text);
    if (ok != devices::wholeMatch(devices::addrPattern(), trimmed)) std::abort();
    if (ok) {
        bool bracketed = trimmed.front() == '[' && trimmed.back() == ']';
        bool namesPort = trimmed.find(':') != std::string::npos && !bracketed;
        if (addr != (namesPort ? trimmed : trimmed + ":5555")) std::abort();
        if (addr.size() > 105 || addr.find(':') == std::string::npos) std::abort();
    } else if (!addr.empty()) {
        std::abort();
    }
    (void)devices::wholeMatch(devices::serialPattern(), text);
    (void)devices::wholeMatch(devices::pairCodePattern(), text);
    return 0;
}
