// The request-body decoder: any bytes give a JSON object or "bad json".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto body = gateway::decodeBody(std::string_view(reinterpret_cast<const char*>(data), size));
    if (body && !body->is_object()) std::abort();
    if (body) {
        (void)core::bodyText(*body, "serial");
        (void)core::bodyNumber(*body, "timeout");
    }
    return 0;
}
