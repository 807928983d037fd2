/*
 * Builds a network namespace with many addresses on one bridge and runs the tarpit script inside
 * it. The namespace must exist before addresses are added, and the addresses before the script
 * that is told to use them. Two small helpers write a namespace's resolver files and count a
 * process's threads.
 */
#include "support/tarpits.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace testing_support {

Tarpits startTarpits(TestLan& lan, const std::string& bridge, const std::string& prefix, int first, int count,
                     const std::string& cast, const std::string& dns) {
    Tarpits t;
    for (int i = 0; i < count; ++i) t.ips.push_back(prefix + std::to_string(first + i));
    t.ns = lan.addHost("tarpit", {{bridge, t.ips.front() + "/24"}});
    std::vector<std::string> more;
    for (size_t i = 1; i < t.ips.size(); ++i) more.push_back(t.ips[i] + "/24");
    if (!dns.empty()) more.push_back(dns + "/24");
    if (!more.empty()) lan.addAddresses(t.ns, more);
    std::string list;
    for (const auto& ip : t.ips) list += (list.empty() ? "" : ",") + ip;
    std::vector<std::string> argv{ipCommand(), "netns", "exec", t.ns, "/usr/bin/python3", TARPIT_PATH,
                                  "--ips", list, "--cast", cast};
    if (!dns.empty()) argv.insert(argv.end(), {"--dns", dns});
    t.program = std::make_unique<Program>(argv);
    // A missing "ready" marks the test failed but does not stop it; the caller still gets the
    // Tarpits.
    EXPECT_TRUE(t.program->waitForOutput("ready", 30)) << t.program->out() << t.program->err();
    return t;
}

void resolverAt(TestLan& lan, const std::string& ns, const std::string& nameserver) {
    lan.setHosts(ns, "127.0.0.1 localhost\n");
    lan.setResolver(ns, "nameserver " + nameserver + "\n");
}

long threadsOf(int pid) {
    std::error_code ec;
    long n = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return ec ? -1 : n;
}

} // namespace testing_support
