#pragma once
// Test networks made of network namespaces on this machine: a switch
// namespace with bridges, and hosts linked to them by veth pairs. Nothing
// here reaches beyond the machine.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

std::string ipCommand();  // the path of iproute2's ip

class TestLan {
public:
    explicit TestLan(std::vector<std::string> bridges);
    ~TestLan();
    TestLan(const TestLan&) = delete;

    // A host namespace with one address (CIDR) on each named bridge; returns its name.
    std::string addHost(const std::string& name, const std::vector<std::pair<std::string, std::string>>& links);
    // More addresses (CIDR) on a host's first link, all in one call of ip.
    void addAddresses(const std::string& ns, const std::vector<std::string>& cidrs);
    // The host takes packets whatever their source address (no reverse-path
    // filter), as a PC with a default route does in loose mode.
    void acceptAnySource(const std::string& ns);
    // /etc/hosts as programs started in that namespace with `ip netns exec` see it.
    void setHosts(const std::string& ns, const std::string& text);
    // /etc/resolv.conf as they see it: the namespace's own resolver.
    void setResolver(const std::string& ns, const std::string& text);
    bool ok() const { return ok_; }

private:
    bool run(const std::string& cmd);
    std::string tag_;
    std::string switchNs_;
    std::vector<std::string> namespaces_;
    std::vector<std::string> hostsDirs_;
    std::map<std::string, std::string> firstLink_;  // by host namespace
    int links_ = 0;
    bool ok_ = true;
};

// Runs f on a thread that has entered the network namespace `ns`.
void inNamespace(const std::string& ns, const std::function<void()>& f);

} // namespace testing_support
