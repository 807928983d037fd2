#include "discovery/dns_reader.h"

namespace discovery::dns {

namespace {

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

// Reads one message from the front: every read is checked against the end
// and moves the one cursor past what it read, so a failed read ends the
// message and no caller can read a place twice by mistake.
class Reader {
public:
    explicit Reader(std::string_view m) : m_(m), known_(m.size()) {}

    size_t at() const { return at_; }
    size_t left() const { return m_.size() - at_; }

    bool u8(uint8_t& v) {
        if (left() < 1) return false;
        v = uint8_t(m_[at_++]);
        return true;
    }
    bool u16(uint16_t& v) {
        if (left() < 2) return false;
        v = uint16_t(uint8_t(m_[at_]) << 8 | uint8_t(m_[at_ + 1]));
        at_ += 2;
        return true;
    }
    bool bytes(size_t n, std::string_view& v) {
        if (left() < n) return false;
        v = m_.substr(at_, n);
        at_ += n;
        return true;
    }
    bool skip(size_t n) {
        if (left() < n) return false;
        at_ += n;
        return true;
    }

    // A name; the cursor moves past its inline part. The walk follows
    // pointers, so it looks at the message by place, each look checked. A
    // pointer must point before the start of the part that holds it, so
    // every jump lands lower than the last and a loop is impossible. What the
    // name from each place is, is worked out once: a later name that reaches
    // that place (by a pointer or inline) takes it from there, so a packet of
    // pointers to one long name costs a few steps per pointer.
    bool name(NameRef& out) {
        path_.clear();
        size_t pos = at_;
        size_t limit = at_;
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
                if (pos + 1 >= m_.size()) return false;
                size_t to = size_t(len & 0x3f) << 8 | uint8_t(m_[pos + 1]);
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
        out.at = uint16_t(at_);
        out.hash = acc.hash;
        out.firstAt = uint16_t(acc.first + 1);
        out.firstLength = uint8_t(m_[acc.first]);
        out.rest = out.firstLength ? known_[acc.first + 1 + out.firstLength].hash : acc.hash;
        at_ = acc.end;
        return true;
    }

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
    size_t at_ = 0;
    std::vector<Suffix> known_;
    std::vector<uint16_t> path_;
};

// One record; `out` is left empty for one the scan does not use, whose data
// is read past. The data must fill exactly the length the record gives.
bool readRecord(Reader& r, std::optional<Record>& out) {
    out.reset();
    Record rec;
    uint16_t cls = 0, ttlHigh = 0, ttlLow = 0, length = 0;
    if (!r.name(rec.name) || !r.u16(rec.type) || !r.u16(cls) || !r.u16(ttlHigh) || !r.u16(ttlLow) ||
        !r.u16(length) || length > r.left())
        return false;
    const size_t end = r.at() + length;
    // The top bit of the class is mDNS's cache-flush bit.
    if ((cls & 0x7fff) != 1) return r.skip(length);
    switch (rec.type) {
    case kTypeA: {
        std::string_view b;
        if (length != 4 || !r.bytes(4, b)) return false;
        for (size_t i = 0; i < 4; ++i) rec.a[i] = uint8_t(b[i]);
        break;
    }
    case kTypePtr:
        if (!r.name(rec.target)) return false;
        break;
    case kTypeSrv: {
        uint16_t priority = 0, weight = 0;
        if (!r.u16(priority) || !r.u16(weight) || !r.u16(rec.port) || r.at() > end) return false;
        if (!r.name(rec.target)) return false;
        break;
    }
    case kTypeTxt:
        rec.dataAt = uint16_t(r.at());
        rec.dataLength = length;
        while (r.at() < end) {
            uint8_t n = 0;
            if (!r.u8(n) || !r.skip(n) || r.at() > end) return false;
        }
        break;
    default:
        return r.skip(length);
    }
    if (r.at() != end) return false;
    out = rec;
    return true;
}

} // namespace

std::optional<Message> readMessage(std::string_view bytes) {
    if (bytes.size() > kMaxMessage) return std::nullopt;
    Reader r(bytes);
    uint16_t id = 0, flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
    if (!r.u16(id) || !r.u16(flags) || !r.u16(qd) || !r.u16(an) || !r.u16(ns) || !r.u16(ar)) return std::nullopt;
    Message m;
    m.id = id;
    m.response = flags & 0x8000;
    NameRef ignored;
    for (unsigned i = 0; i < qd; ++i)
        if (!r.name(ignored) || !r.skip(4)) return std::nullopt;
    for (unsigned i = 0; i < unsigned(an) + ns + ar; ++i) {
        std::optional<Record> rec;
        if (!readRecord(r, rec)) return std::nullopt;
        if (rec && m.records.size() < kMaxRecords) m.records.push_back(*rec);
    }
    m.bytes = std::string(bytes);
    return m;
}

uint64_t hashOf(const Name& name) {
    uint64_t h = kRootHash;
    for (size_t i = name.size(); i-- > 0;) h = prepend(labelHash(name[i]), h);
    return h;
}

} // namespace discovery::dns
