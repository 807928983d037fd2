#include "discovery/dns_message.h"

#include "core/text.h"

namespace discovery::dns {

namespace {

void put16(std::string& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xff);
}

} // namespace

std::string writeQuery(const std::vector<Name>& questions, bool unicastResponse, uint16_t type, uint16_t id) {
    std::string out;
    put16(out, id);
    put16(out, 0);  // a standard query
    put16(out, uint16_t(questions.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    for (const auto& q : questions) {
        for (const auto& label : q) {
            out += char(label.size());
            out += label;
        }
        out += '\0';
        put16(out, type);
        put16(out, uint16_t(unicastResponse ? 0x8001 : 0x0001));
    }
    return out;
}

Name nameOf(std::string_view dotted) {
    Name n;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string_view::npos) dot = dotted.size();
        if (dot > start) n.emplace_back(dotted.substr(start, dot - start));
        start = dot + 1;
    }
    return n;
}

bool sameName(const Name& a, const Name& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!core::equalIgnoringAsciiCase(a[i], b[i])) return false;
    return true;
}

Name Message::labels(const NameRef& n) const {
    Name out;
    size_t pos = n.at;
    // Names the reader accepted lead back at each pointer; the count bounds any other.
    for (size_t steps = 0; pos < bytes.size() && steps < kMaxMessage; ++steps) {
        uint8_t len = uint8_t(bytes[pos]);
        if ((len & 0xc0) == 0xc0) {
            if (pos + 1 >= bytes.size()) break;
            pos = size_t(len & 0x3f) << 8 | uint8_t(bytes[pos + 1]);
            continue;
        }
        if (len == 0) break;
        out.emplace_back(bytes.substr(pos + 1, len));
        pos += 1 + len;
    }
    return out;
}

std::vector<std::string_view> Message::txt(const Record& r) const {
    std::vector<std::string_view> out;
    std::string_view data = std::string_view(bytes).substr(r.dataAt, r.dataLength);
    for (size_t p = 0; p < data.size();) {
        size_t n = uint8_t(data[p]);
        out.push_back(data.substr(p + 1, n));
        p += 1 + n;
    }
    return out;
}

} // namespace discovery::dns
