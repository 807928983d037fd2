// The DNS answer reader and what the scan takes from it: every record read
// keeps within a name's limits, and every service found has an address of its IP.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/mdns_answers.h"

namespace {
void checkName(const discovery::dns::Name& n) {
    size_t total = 0;
    for (const auto& label : n) {
        if (label.empty() || label.size() > 63) std::abort();
        total += label.size() + 1;
    }
    if (total > 255) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto m = discovery::dns::readMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!m) return 0;
    if (m->records.size() > size / 11) std::abort();  // no record is smaller than 11 bytes
    for (const auto& r : m->records) {
        checkName(r.name);
        checkName(r.target);
    }
    auto f = discovery::readFindings({*m});
    for (const auto& s : f.services) {
        if (s.Addr.rfind(s.IP + ":", 0) != 0 || s.Name.empty()) std::abort();
        if (s.Source != "mdns" && s.Source != "pairing") std::abort();
    }
    return 0;
}
