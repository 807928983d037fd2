// The DNS answer reader and what the scan takes from it: every record read
// keeps within a name's limits, and every service found speaks for the
// packet's sender.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/dns_reader.h"
#include "discovery/mdns_answers.h"

namespace {
void checkName(const discovery::dns::Message& m, const discovery::dns::NameRef& ref) {
    size_t total = 0;
    auto n = m.labels(ref);
    for (const auto& label : n) {
        if (label.empty() || label.size() > 63) std::abort();
        // The extra one is the label's length byte: "local" adds 6.
        total += label.size() + 1;
    }
    if (total > 255) std::abort();
    // The hash kept in the reference must equal one computed afresh from the labels.
    if (discovery::dns::hashOf(n) != ref.hash) std::abort();
    if (!n.empty() && m.firstLabel(ref) != n.front()) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto m = discovery::dns::readMessage(bytes);
    if (!m) return 0;
    // A record takes at least 11 bytes: one for an empty name, two each for type, class and data
    // length, four for the time to live. So 33 bytes can hold no more than 3.
    if (m->records.size() > size / 11 || m->records.size() > discovery::dns::kMaxRecords) std::abort();
    for (const auto& r : m->records) {
        checkName(*m, r.name);
        // Of the record types, just these two have their target checked as a name.
        if (r.type == discovery::dns::kTypePtr || r.type == discovery::dns::kTypeSrv) checkName(*m, r.target);
    }
    discovery::MdnsAnswers answers({{10, 0, 0, 1}});
    answers.add({10, 0, 0, 7}, 5353, bytes);
    auto f = answers.findings();
    for (const auto& s : f.services) {
        if (s.IP != "10.0.0.7" || s.Addr.rfind(s.IP + ":", 0) != 0 || s.Name.empty()) std::abort();
        if (s.Source != "mdns" && s.Source != "pairing") std::abort();
    }
    for (const auto& [ip, fn] : f.castNames)
        if (ip != "10.0.0.7" || fn.empty()) std::abort();
    return 0;
}
