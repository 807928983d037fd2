/*
 * Builds a network by running ip through the shell: the constructor makes the switch namespace and
 * its bridges, addHost plugs hosts in, and the destructor takes it down. Names start with a tag
 * made of the process id, so separate test processes do not clash, but two TestLan objects alive
 * in one process would. inNamespace needs just a namespace's name, not the object.
 */
#include "support/netns.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {

std::string ipCommand() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (std::filesystem::exists(p)) return p;
    return "ip";
}

bool TestLan::run(const std::string& cmd) {
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    if (rc != 0) {
        // This marks the test as failed without stopping it, so ok_ tells the test that the
        // network is incomplete.
        ADD_FAILURE() << "failed: " << cmd;
        ok_ = false;
    }
    return rc == 0;
}

TestLan::TestLan(std::vector<std::string> bridges) {
    tag_ = "k" + std::to_string(::getpid());
    switchNs_ = tag_ + "sw";
    const std::string ip = ipCommand();
    if (!run(ip + " netns add " + switchNs_)) return;
    namespaces_.push_back(switchNs_);
    for (const auto& br : bridges) {
        run(ip + " -n " + switchNs_ + " link add " + br + " type bridge");
        run(ip + " -n " + switchNs_ + " link set " + br + " up");
    }
}

std::string TestLan::addHost(const std::string& name, const std::vector<std::pair<std::string, std::string>>& links) {
    const std::string ip = ipCommand();
    std::string ns = tag_ + name;
    run(ip + " netns add " + ns);
    namespaces_.push_back(ns);
    run(ip + " -n " + ns + " link set lo up");
    for (const auto& [bridge, cidr] : links) {
        // With process id 1234 the first pair is k1234v0a in the host and k1234v0b on the bridge.
        // links_ counts across hosts, so names do not repeat; Linux limits interface names to 15
        // characters.
        std::string a = tag_ + "v" + std::to_string(links_) + "a", b = tag_ + "v" + std::to_string(links_) + "b";
        ++links_;
        run(ip + " link add " + a + " netns " + ns + " type veth peer name " + b + " netns " + switchNs_);
        run(ip + " -n " + switchNs_ + " link set " + b + " master " + bridge + " up");
        run(ip + " -n " + ns + " addr add " + cidr + " dev " + a);
        run(ip + " -n " + ns + " link set " + a + " up");
        firstLink_.try_emplace(ns, a);
    }
    return ns;
}

void TestLan::addAddresses(const std::string& ns, const std::vector<std::string>& cidrs) {
    auto link = firstLink_.find(ns);
    if (link == firstLink_.end()) {
        ADD_FAILURE() << ns << " has no link";
        ok_ = false;
        return;
    }
    std::string batch = "/tmp/" + ns + "-addresses";
    {
        // The inner block closes the file, so its lines are written out before ip reads them.
        std::ofstream out(batch);
        for (const auto& c : cidrs) out << "addr add " << c << " dev " << link->second << "\n";
    }
    run(ipCommand() + " -n " + ns + " -batch " + batch);
    std::filesystem::remove(batch);
}

void TestLan::acceptAnySource(const std::string& ns) {
    // Single quotes leave the glob and $f to the sh inside the namespace. The kernel uses the
    // higher of the "all" value and the interface's own, so both need 0.
    run(ipCommand() + " netns exec " + ns +
        " sh -c 'for f in /proc/sys/net/ipv4/conf/*/rp_filter; do echo 0 > $f; done'");
}

void TestLan::setHosts(const std::string& ns, const std::string& text) {
    std::string dir = "/etc/netns/" + ns;
    std::filesystem::create_directories(dir);
    // `ip netns exec` mounts this file over /etc/hosts; inNamespace does not, so code run there
    // sees the machine's own.
    std::ofstream(dir + "/hosts") << text;
    hostsDirs_.push_back(dir);
}

void TestLan::setResolver(const std::string& ns, const std::string& text) {
    std::string dir = "/etc/netns/" + ns;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/resolv.conf") << text;
    hostsDirs_.push_back(dir);
}

TestLan::~TestLan() {
    const std::string ip = ipCommand();
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
        // A process still inside would keep the namespace alive after its name is deleted.
        std::system(("for p in $(" + ip + " netns pids " + *it + " 2>/dev/null); do kill -9 $p; done").c_str());
        std::system((ip + " netns del " + *it + " >/dev/null 2>&1").c_str());
    }
    for (const auto& d : hostsDirs_) std::filesystem::remove_all(d);
}

void inNamespace(const std::string& ns, const std::function<void()>& f) {
    // setns moves just the calling thread, so a short-lived one enters and the test's own thread
    // stays where it was. An exception leaving f would terminate the program.
    std::thread t([&] {
        int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "cannot enter " << ns;
            if (fd >= 0) ::close(fd);
            return;
        }
        ::close(fd);
        f();
    });
    t.join();
}

} // namespace testing_support
