// The mDNS line parser: every record's address is its IPv4 address and a port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/mdns_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& f : discovery::parseMdns(std::string(reinterpret_cast<const char*>(data), size))) {
        if (f.Addr.rfind(f.IP + ":", 0) != 0) std::abort();
        if (f.Source != "mdns" && f.Source != "pairing") std::abort();
    }
    return 0;
}
