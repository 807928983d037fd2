#pragma once
// The name probes of one scan (Cast, reverse DNS). Hosts are handed in as
// they are found and probed at once, side by side; the scan then waits for
// them all within one deadline for the whole naming pass. A name not found
// by then is empty, as for a probe that failed.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace discovery {

using Deadline = std::chrono::steady_clock::time_point;

// What the probes found for a host; empty for nothing.
struct ProbedName {
    std::string cast;
    std::string reverse;
};

class NameProbes {
public:
    virtual ~NameProbes() = default;
    // An address that accepted on 5555: its Cast name and its reverse DNS
    // name, asked together.
    virtual void castAndReverse(const std::string& ip) = 0;
    // A record's host text: its Cast name only.
    virtual void castOnly(const std::string& host) = 0;
    // Waits until every probe asked has answered, or the deadline; ends the
    // rest, and answers by host what was found. Nothing runs for the scan
    // after it returns (a lookup hung in the resolver keeps its shared
    // thread, but its answer goes nowhere).
    virtual std::map<std::string, ProbedName> finish(Deadline deadline) = 0;
};

// Cast probes on the scan's own multi handle (discovery/cast_probes.h),
// reverse lookups on the process's shared threads (discovery/lookups.h).
std::unique_ptr<NameProbes> startNameProbes();

// Probes run at once on the caller's thread, one after another: for tests
// with fakes.
std::function<std::unique_ptr<NameProbes>()> probesFrom(std::function<std::string(const std::string&)> castName,
                                                        std::function<std::string(const std::string&)> hostName);

} // namespace discovery
