#pragma once
// What the routes that move files hand between the gateway and their
// handlers: a body that went to a file as it came, and a reply's bytes read
// a part at a time, so that a file of gigabytes is never held in memory.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/lease.h"

namespace core {

// An upload, written whole to a file of the connector's own. The file goes
// when the last holder of `keep` lets go.
struct BodyFile {
    std::string path;
    std::uint64_t size = 0;
    Lease keep = {};
    std::chrono::steady_clock::time_point since = {};  // its first byte's arrival, near enough
};

// The bytes of a reply that are read as they are written out.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Up to `max` bytes; 0 only at the end. An error ends the reply short,
    // which the client sees as a cut connection, never as a whole file.
    virtual Result<size_t> read(char* into, size_t max) = 0;
};

} // namespace core
