#include "discovery/dns_message.h"

#include "core/text.h"

namespace discovery::dns {

namespace {

void put16(std::string& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xff);
}

// Reads one message; every read is checked against the end.
class Reader {
public:
    explicit Reader(std::string_view m) : m_(m) {}

    bool u8(size_t at, uint8_t& v) const {
        if (at >= m_.size()) return false;
        v = uint8_t(m_[at]);
        return true;
    }
    bool u16(size_t& at, uint16_t& v) const {
        if (at + 2 > m_.size()) return false;
        v = uint16_t(uint8_t(m_[at]) << 8 | uint8_t(m_[at + 1]));
        at += 2;
        return true;
    }
    bool skip(size_t& at, size_t n) const {
        if (n > m_.size() - at) return false;
        at += n;
        return true;
    }

    // A name at `at`; `at` moves past its inline part. A pointer must point
    // before the start of the part that holds it, so every jump lands lower
    // than the last and a loop is impossible.
    bool name(size_t& at, Name& out) const {
        out.clear();
        size_t pos = at;
        size_t limit = at;
        size_t total = 0;
        bool jumped = false;
        for (;;) {
            uint8_t len = 0;
            if (!u8(pos, len)) return false;
            if ((len & 0xc0) == 0xc0) {
                uint8_t low = 0;
                if (!u8(pos + 1, low)) return false;
                size_t to = size_t(len & 0x3f) << 8 | low;
                if (to >= limit) return false;
                if (!jumped) at = pos + 2;
                jumped = true;
                pos = limit = to;
                continue;
            }
            if (len & 0xc0) return false;  // the reserved label kinds
            if (len == 0) {
                if (!jumped) at = pos + 1;
                return true;
            }
            if (pos + 1 + len > m_.size()) return false;
            total += len + 1;
            if (total > 255) return false;
            out.emplace_back(m_.substr(pos + 1, len));
            pos += 1 + len;
        }
    }

    std::string_view bytes(size_t at, size_t n) const { return m_.substr(at, n); }

private:
    std::string_view m_;
};

bool readRecord(const Reader& r, size_t& at, std::optional<Record>& out) {
    Record rec;
    uint16_t type = 0, cls = 0, ttlHigh = 0, ttlLow = 0, length = 0;
    if (!r.name(at, rec.name) || !r.u16(at, type) || !r.u16(at, cls) || !r.u16(at, ttlHigh) || !r.u16(at, ttlLow) ||
        !r.u16(at, length))
        return false;
    size_t start = at;
    if (!r.skip(at, length)) return false;
    size_t end = at;
    out.reset();
    // The top bit of the class is mDNS's cache-flush bit.
    if ((cls & 0x7fff) != 1) return true;
    rec.type = type;
    size_t p = start;
    switch (type) {
    case kTypeA: {
        if (length != 4) return false;
        auto b = r.bytes(start, 4);
        for (size_t i = 0; i < 4; ++i) rec.a[i] = uint8_t(b[i]);
        break;
    }
    case kTypePtr:
        if (!r.name(p, rec.target) || p != end) return false;
        break;
    case kTypeSrv: {
        uint16_t priority = 0, weight = 0;
        if (!r.u16(p, priority) || !r.u16(p, weight) || !r.u16(p, rec.port) || p > end) return false;
        if (!r.name(p, rec.target) || p != end) return false;
        break;
    }
    case kTypeTxt:
        while (p < end) {
            uint8_t n = 0;
            r.u8(p, n);
            if (p + 1 + n > end) return false;
            rec.txt.emplace_back(r.bytes(p + 1, n));
            p += 1 + n;
        }
        break;
    default:
        return true;
    }
    out = std::move(rec);
    return true;
}

bool sameLabel(const std::string& a, const std::string& b) {
    return a.size() == b.size() && core::asciiLower(a) == core::asciiLower(b);
}

} // namespace

std::string writeQuery(const std::vector<Name>& questions, bool unicastResponse) {
    std::string out;
    put16(out, 0);  // mDNS queries carry id 0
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
        put16(out, kTypePtr);
        put16(out, uint16_t(unicastResponse ? 0x8001 : 0x0001));
    }
    return out;
}

std::optional<Message> readMessage(std::string_view bytes) {
    if (bytes.size() > kMaxMessage) return std::nullopt;
    Reader r(bytes);
    size_t at = 0;
    uint16_t id = 0, flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
    if (!r.u16(at, id) || !r.u16(at, flags) || !r.u16(at, qd) || !r.u16(at, an) || !r.u16(at, ns) || !r.u16(at, ar))
        return std::nullopt;
    Message m;
    m.id = id;
    m.response = flags & 0x8000;
    Name ignored;
    for (unsigned i = 0; i < qd; ++i)
        if (!r.name(at, ignored) || !r.skip(at, 4)) return std::nullopt;
    for (unsigned i = 0; i < unsigned(an) + ns + ar; ++i) {
        std::optional<Record> rec;
        if (!readRecord(r, at, rec)) return std::nullopt;
        if (rec) m.records.push_back(std::move(*rec));
    }
    return m;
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
        if (!sameLabel(a[i], b[i])) return false;
    return true;
}

bool endsWith(const Name& name, const Name& suffix) {
    if (name.size() <= suffix.size()) return false;
    size_t off = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (!sameLabel(name[off + i], suffix[i])) return false;
    return true;
}

} // namespace discovery::dns
