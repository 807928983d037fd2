// The device listing parser: every record has a serial and a state, and
// encodes as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devices/device_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& d : devices::parseDevices(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (d.Serial.empty() || d.State.empty()) std::abort();
        (void)core::encodeJson(devices::toJson(d));
    }
    return 0;
}
