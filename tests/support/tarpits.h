#pragma once
// The scan's slow lab: one attacker namespace holding many addresses of a
// /24, each with port 5555 open and port 8008 that trickles, stays silent or
// is closed (tests/fakes/tarpit.py), and optionally a DNS server there that
// reads every query and never answers.
#include <memory>
#include <string>
#include <vector>

#include "support/netns.h"
#include "support/process.h"

namespace testing_support {

struct Tarpits {
    std::string ns;
    std::vector<std::string> ips;  // the addresses with 5555 open, in order
    std::unique_ptr<Program> program;
};

// `prefix` like "10.83.7."; addresses first .. first + count - 1 on `bridge`;
// `cast` is "trickle", "silent" or "closed"; `dns`: a further address of the
// namespace for the silent DNS server, "" for none.
Tarpits startTarpits(TestLan& lan, const std::string& bridge, const std::string& prefix, int first, int count,
                     const std::string& cast, const std::string& dns = "");

// The resolver of a namespace: only `nameserver`, with the system's own timeouts.
void resolverAt(TestLan& lan, const std::string& ns, const std::string& nameserver);

// Threads of a process now; -1 when unreadable.
long threadsOf(int pid);

} // namespace testing_support
