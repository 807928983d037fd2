#pragma once
// DNS messages as mDNS uses them: a query writer and an answer reader for the
// four record types the scan needs (A, PTR, TXT, SRV). Pure: no sockets.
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

// A name as its labels, each as sent (any bytes, up to 63).
using Name = std::vector<std::string>;

struct Record {
    Name name;
    uint16_t type = 0;
    Name target;                    // PTR: the instance; SRV: the host
    uint16_t port = 0;              // SRV
    std::vector<std::string> txt;   // TXT: the strings in order
    std::array<unsigned char, 4> a{};  // A
};

struct Message {
    uint16_t id = 0;
    bool response = false;
    // Of the answer, authority and additional sections, in order: only class
    // IN records of the four types; the rest is read past.
    std::vector<Record> records;
};

// A query for the PTR records of each name, with the unicast-response bit
// when asked (the answer then comes back to the query's own port).
std::string writeQuery(const std::vector<Name>& questions, bool unicastResponse);

// The message, or nothing when any part of it is malformed: cut short,
// counts that promise more than is there, a label past the end, a name
// longer than 255 bytes, a compression pointer that does not point back.
std::optional<Message> readMessage(std::string_view bytes);

// "a.b.local" into its labels (no escapes: the names we ask for are plain).
Name nameOf(std::string_view dotted);

// Labels compared without regard to ASCII letter case, as DNS does.
bool sameName(const Name& a, const Name& b);

// True when `name` is `suffix` with at least one label before it.
bool endsWith(const Name& name, const Name& suffix);

} // namespace discovery::dns
