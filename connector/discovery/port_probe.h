#pragma once
// The scan's probe of port 5555: connections attempted asynchronously on one
// event loop in the caller's own thread, many at once, each for at most
// 700 ms; nothing is sent or read, and each connection closes at once.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace discovery {

inline constexpr std::chrono::milliseconds kConnectLimit{700};

// Attempts in flight at once, for all scans of the process together. Three
// /24 blocks (762 addresses) fit in one round of 700 ms; it stays below
// Linux's defaults of 1024 neighbour entries (gc_thresh3) and 1024 open files
// per process, with room left for the PC's other neighbours and the
// program's own sockets, and Windows keeps a few KiB of its memory per socket.
inline constexpr size_t kProbesInFlight = 768;

// Tries port 5555 of each address (dotted IPv4; anything else counts as
// closed) and calls `open` with each that accepted, on the caller's thread,
// as soon as it did. Returns when every attempt has ended; every socket is
// closed by then.
void probePorts(const std::vector<std::string>& ips, const std::function<void(const std::string&)>& open);
// The same on another port (tests pick one per run).
void probePortsOn(const std::vector<std::string>& ips, unsigned short port,
                  const std::function<void(const std::string&)>& open);

} // namespace discovery
