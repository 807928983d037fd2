#include "discovery/probe_address.h"

#include "discovery/subnets.h"

namespace discovery {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// A run of decimal digits at s[i], at most `maxDigits`, as its value; i moves past it.
std::optional<unsigned> readNumber(std::string_view s, size_t& i, size_t maxDigits) {
    size_t start = i;
    unsigned value = 0;
    while (i < s.size() && digit(s[i]) && i - start < maxDigits) value = value * 10 + unsigned(s[i++] - '0');
    if (i == start || (i < s.size() && digit(s[i]))) return std::nullopt;  // none, or too many
    if (s[start] == '0' && i - start > 1) return std::nullopt;             // leading zero
    return value;
}

} // namespace

std::optional<std::string> nameProbeAddress(std::string_view serial) {
    IPv4 a{};
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && (i >= serial.size() || serial[i++] != '.')) return std::nullopt;
        auto octet = readNumber(serial, i, 3);
        if (!octet || *octet > 255) return std::nullopt;
        a[k] = static_cast<unsigned char>(*octet);
    }
    if (i >= serial.size() || serial[i++] != ':') return std::nullopt;
    auto port = readNumber(serial, i, 5);
    if (!port || *port < 1 || *port > 65535 || i != serial.size()) return std::nullopt;
    if (!privateIPv4(a)) return std::nullopt;
    return dotted(a);
}

} // namespace discovery
