#pragma once
// DNS messages as mDNS uses them: a query writer and an answer reader for the
// four record types the scan and the look-up by name need (A, PTR, TXT, SRV).
// Pure: no sockets.
//
// The reader costs a small constant per byte of the message: a name is kept
// once, as the place in the message where it starts and a hash of its labels
// (computed once per place, however many pointers lead there), never expanded.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace discovery::dns {

inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypePtr = 12;
inline constexpr uint16_t kTypeTxt = 16;
inline constexpr uint16_t kTypeSrv = 33;

// The largest message read; mDNS packets are at most 9000 bytes.
inline constexpr size_t kMaxMessage = 9000;
// Records kept from one message; the rest are still checked, then read past.
// A responder's answer to our four questions holds a few dozen at most.
inline constexpr size_t kMaxRecords = 256;

// A name as its labels, each as sent (any bytes, up to 63).
using Name = std::vector<std::string>;

// A name in a message: where it starts, and hashes of its labels without
// regard to ASCII letter case. `rest` is the hash of the name without its
// first label, so "instance.<service type>" is matched without expanding it.
struct NameRef {
    uint64_t hash = 0;
    uint64_t rest = 0;
    uint16_t at = 0;          // offset of the name's first byte in the message
    uint16_t firstAt = 0;     // offset of the first label's bytes
    uint8_t firstLength = 0;  // 0 for the root name
};

struct Record {
    NameRef name;
    uint16_t type = 0;
    NameRef target;                    // PTR: the instance; SRV: the host
    uint16_t port = 0;                 // SRV
    uint16_t dataAt = 0, dataLength = 0;  // TXT: the strings, in the message
    std::array<unsigned char, 4> a{};  // A
};

struct Message {
    uint16_t id = 0;
    bool response = false;
    std::string bytes;  // the message as it came; names and TXT strings point into it
    // Of the answer, authority and additional sections, in order: only class
    // IN records of the four types, at most kMaxRecords; the rest is read past.
    std::vector<Record> records;

    // The labels of a name (for tests and checks; the scan never expands one).
    Name labels(const NameRef& n) const;
    std::string_view firstLabel(const NameRef& n) const { return std::string_view(bytes).substr(n.firstAt, n.firstLength); }
    std::vector<std::string_view> txt(const Record& r) const;
};

// A query for the records of `type` (PTR unless said) of each name, with the
// unicast-response bit when asked (the answer then comes back to the query's
// own port). mDNS queries carry id 0; a one-shot query from a port of its own
// may carry another, which the answer repeats.
std::string writeQuery(const std::vector<Name>& questions, bool unicastResponse, uint16_t type = kTypePtr,
                       uint16_t id = 0);

// "a.b.local" into its labels (no escapes: the names we ask for are plain).
Name nameOf(std::string_view dotted);


// Labels compared without regard to ASCII letter case, as DNS does.
bool sameName(const Name& a, const Name& b);

} // namespace discovery::dns
