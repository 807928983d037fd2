#include "support/dns_builder.h"

namespace testing_support {

std::string dnsName(const std::string& dotted) {
    std::string out;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        out += char(dot - start);
        out += dotted.substr(start, dot - start);
        start = dot + 1;
    }
    return out + '\0';
}

DnsBuilder::DnsBuilder(uint16_t answers, uint16_t additional, uint16_t flags) {
    u16(0).u16(flags).u16(0).u16(answers).u16(0).u16(additional);
}

DnsBuilder& DnsBuilder::u16(uint16_t v) {
    bytes += char(v >> 8);
    bytes += char(v & 0xff);
    return *this;
}

DnsBuilder& DnsBuilder::u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v & 0xffff)); }

DnsBuilder& DnsBuilder::raw(const std::string& b) {
    bytes += b;
    return *this;
}

DnsBuilder& DnsBuilder::name(const std::string& dotted, int pointTo) {
    std::string wire = dnsName(dotted);
    if (pointTo < 0) return raw(wire);
    return raw(wire.substr(0, wire.size() - 1)).u16(uint16_t(0xc000 | pointTo));
}

DnsBuilder& DnsBuilder::head(const std::string& n, uint16_t type, uint16_t length) {
    return name(n).u16(type).u16(0x8001).u32(120).u16(length);
}

DnsBuilder& DnsBuilder::ptr(const std::string& n, const std::string& target) {
    return head(n, 12, uint16_t(dnsName(target).size())).name(target);
}

DnsBuilder& DnsBuilder::srv(const std::string& n, uint16_t port, const std::string& target) {
    return head(n, 33, uint16_t(6 + dnsName(target).size())).u16(0).u16(0).u16(port).name(target);
}

DnsBuilder& DnsBuilder::txt(const std::string& n, const std::vector<std::string>& strings) {
    std::string data;
    for (const auto& s : strings) data += char(s.size()) + s;
    return head(n, 16, uint16_t(data.size())).raw(data);
}

DnsBuilder& DnsBuilder::a(const std::string& n, const std::vector<int>& ip) {
    head(n, 1, 4);
    for (int b : ip) bytes += char(b);
    return *this;
}

} // namespace testing_support
