// The Cast reply decoder: any body gives a name or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/cast_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)discovery::castNameFromBody(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
