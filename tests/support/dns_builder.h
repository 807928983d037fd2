#pragma once
// DNS answers built byte by byte, as a responder would send them, for the
// reader's tests and the fuzz corpus.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct DnsBuilder {
    std::string bytes;
    // A response header with these counts; questions are not written.
    explicit DnsBuilder(uint16_t answers, uint16_t additional = 0, uint16_t flags = 0x8400);

    DnsBuilder& u16(uint16_t v);
    DnsBuilder& u32(uint32_t v);
    DnsBuilder& raw(const std::string& b);
    // Labels of a dotted name, or only its first labels followed by a
    // pointer to `pointTo` when that is set.
    DnsBuilder& name(const std::string& dotted, int pointTo = -1);
    // A record head: name, type, class IN (with the cache-flush bit), TTL, and data length.
    DnsBuilder& head(const std::string& name, uint16_t type, uint16_t length);
    DnsBuilder& ptr(const std::string& name, const std::string& target);
    DnsBuilder& srv(const std::string& name, uint16_t port, const std::string& target);
    DnsBuilder& txt(const std::string& name, const std::vector<std::string>& strings);
    DnsBuilder& a(const std::string& name, const std::vector<int>& ip);
};

// The wire form of a dotted name without compression.
std::string dnsName(const std::string& dotted);

} // namespace testing_support
