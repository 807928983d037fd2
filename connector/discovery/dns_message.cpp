#include "discovery/dns_message.h"

#include "core/text.h"

namespace discovery::dns {

namespace {

void put16(std::string& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xff);
}

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

constexpr uint64_t kRootHash = 0x6b6f7276616e6521ull;

uint64_t labelHash(std::string_view label) {
    uint64_t h = 0xcbf29ce484222325ull ^ label.size();
    for (char c : label) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        h = (h ^ b) * 0x100000001b3ull;
    }
    return h;
}

// The hash of a label put in front of a name.
uint64_t prepend(uint64_t label, uint64_t rest) { return mix(rest ^ mix(label + 0x9e3779b97f4a7c15ull)); }

// Reads one message; every read is checked against the end.
class Reader {
public:
    explicit Reader(std::string_view m) : m_(m), known_(m.size()) {}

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
    // than the last and a loop is impossible. What the name from each place
    // in the message is, is worked out once: a later name that reaches that
    // place (by a pointer or inline) takes it from there, so a packet of
    // pointers to one long name costs a few steps per pointer.
    bool name(size_t& at, NameRef& out) {
        path_.clear();
        size_t pos = at;
        size_t limit = at;
        Suffix base;
        for (;;) {
            if (pos >= m_.size()) return false;
            Suffix& k = known_[pos];
            if (k.state == kDone) {
                base = k;
                break;
            }
            if (k.state == kWalking) return false;  // back on this name's own path
            uint8_t len = uint8_t(m_[pos]);
            if ((len & 0xc0) == 0xc0) {
                uint8_t low = 0;
                if (!u8(pos + 1, low)) return false;
                size_t to = size_t(len & 0x3f) << 8 | low;
                if (to >= limit) return false;
                k.state = kWalking;
                path_.push_back(uint16_t(pos));
                pos = limit = to;
                continue;
            }
            if (len & 0xc0) return false;  // the reserved label kinds
            if (len == 0) {
                k = {kRootHash, 0, uint16_t(pos + 1), uint16_t(pos), kDone};
                base = k;
                break;
            }
            if (pos + 1 + len > m_.size()) return false;
            k.state = kWalking;
            path_.push_back(uint16_t(pos));
            pos += 1 + len;
        }
        // Back along the path: each place gets the name that starts there.
        Suffix acc = base;
        for (size_t i = path_.size(); i-- > 0;) {
            size_t p = path_[i];
            uint8_t len = uint8_t(m_[p]);
            Suffix here = acc;
            if ((len & 0xc0) == 0xc0) {
                here.end = uint16_t(p + 2);
            } else {
                here.length = uint16_t(acc.length + len + 1);
                if (here.length > 255) return false;
                here.hash = prepend(labelHash(m_.substr(p + 1, len)), acc.hash);
                here.first = uint16_t(p);
            }
            here.state = kDone;
            known_[p] = acc = here;
        }
        out.at = uint16_t(at);
        out.hash = acc.hash;
        out.firstAt = uint16_t(acc.first + 1);
        out.firstLength = uint8_t(m_[acc.first]);
        out.rest = out.firstLength ? known_[acc.first + 1 + out.firstLength].hash : acc.hash;
        at = acc.end;
        return true;
    }

    std::string_view bytes(size_t at, size_t n) const { return m_.substr(at, n); }

private:
    enum : uint8_t { kUnknown, kWalking, kDone };
    // The name that starts at one place of the message.
    struct Suffix {
        uint64_t hash = 0;
        uint16_t length = 0;  // bytes of its labels, each with its length byte
        uint16_t end = 0;     // just past its inline part
        uint16_t first = 0;   // its first label's length byte (the root byte for the root name)
        uint8_t state = kUnknown;
    };
    std::string_view m_;
    std::vector<Suffix> known_;
    std::vector<uint16_t> path_;
};

bool readRecord(Reader& r, size_t& at, std::optional<Record>& out) {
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
            p += 1 + n;
        }
        rec.dataAt = uint16_t(start);
        rec.dataLength = length;
        break;
    default:
        return true;
    }
    out = rec;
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
    NameRef ignored;
    for (unsigned i = 0; i < qd; ++i)
        if (!r.name(at, ignored) || !r.skip(at, 4)) return std::nullopt;
    for (unsigned i = 0; i < unsigned(an) + ns + ar; ++i) {
        std::optional<Record> rec;
        if (!readRecord(r, at, rec)) return std::nullopt;
        if (rec && m.records.size() < kMaxRecords) m.records.push_back(*rec);
    }
    m.bytes = std::string(bytes);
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

uint64_t hashOf(const Name& name) {
    uint64_t h = kRootHash;
    for (size_t i = name.size(); i-- > 0;) h = prepend(labelHash(name[i]), h);
    return h;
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
