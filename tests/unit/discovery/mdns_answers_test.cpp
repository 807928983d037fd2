#include <gtest/gtest.h>

#include "discovery/mdns_answers.h"
#include "support/dns_builder.h"

using namespace discovery;
using testing_support::DnsBuilder;

namespace {

dns::Message read(const DnsBuilder& b) {
    auto m = dns::readMessage(b.bytes);
    EXPECT_TRUE(m);
    return m.value_or(dns::Message{});
}

std::string show(const found& f) { return f.Addr + " " + f.IP + " " + f.Name + " " + f.Source; }

TEST(MdnsFindings, AdbServicesAndCastNamesFromAnswersInAnyPacket) {
    // The SRV in one answer, its host's address in another, as responders may send them.
    DnsBuilder first(3, 1);
    first.ptr("_adb-tls-connect._tcp.local", "adb-1._adb-tls-connect._tcp.local")
        .srv("adb-1._adb-tls-connect._tcp.local", 41234, "tv.local")
        .srv("adb-1._adb-tls-pairing._tcp.local", 37001, "tv.local")
        .srv("Chromecast-1._googlecast._tcp.local", 8009, "cc.local");
    DnsBuilder second(4);
    second.a("TV.local", {10, 1, 2, 3})
        .a("cc.local", {10, 1, 2, 9})
        .txt("chromecast-1._googlecast._tcp.local", {"id=1", "fn=Salon TV", "md=TV"})
        .srv("old._adb._tcp.local", 5555, "tv.local");
    DnsBuilder again(1, 1);  // the same service a second time
    again.srv("adb-1._adb-tls-connect._tcp.local", 41234, "tv.local").a("tv.local", {10, 1, 2, 3});
    auto f = readFindings({read(first), read(second), read(again)});
    std::vector<std::string> got;
    for (const auto& s : f.services) got.push_back(show(s));
    EXPECT_EQ(got, (std::vector<std::string>{"10.1.2.3:41234 10.1.2.3 adb-1 mdns", "10.1.2.3:37001 10.1.2.3 adb-1 pairing",
                                             "10.1.2.3:5555 10.1.2.3 old mdns"}));
    EXPECT_EQ(f.castNames, (std::map<std::string, std::string>{{"10.1.2.9", "Salon TV"}}));
}

TEST(MdnsFindings, WhatIsLeftOut) {
    DnsBuilder b(5, 1);
    b.srv("adb-2._adb-tls-connect._tcp.local", 40000, "nowhere.local")      // no address for its host
        .srv("printer._ipp._tcp.local", 631, "tv.local")                    // a type not asked for
        .srv("a.b._adb._tcp.local", 5555, "tv.local")                       // not one instance label
        .srv("Cast-2._googlecast._tcp.local", 8009, "tv.local")             // Cast without "fn"
        .txt("Cast-2._googlecast._tcp.local", {"fn="})
        .a("tv.local", {192, 168, 1, 5});
    auto f = readFindings({read(b)});
    EXPECT_TRUE(f.services.empty());
    EXPECT_TRUE(f.castNames.empty());
}

} // namespace
