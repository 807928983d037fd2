#include <gtest/gtest.h>

#include "discovery/mdns_answers.h"
#include "support/dns_builder.h"

using namespace discovery;
using testing_support::DnsBuilder;

namespace {

std::string show(const found& f) { return f.Addr + " " + f.IP + " " + f.Name + " " + f.Source; }

std::vector<std::string> shown(const MdnsFindings& f) {
    std::vector<std::string> out;
    for (const auto& s : f.services) out.push_back(show(s));
    return out;
}

const IPv4 kOwn{10, 1, 2, 1};

// A sender's service of its own, with its host's address record.
DnsBuilder service(const std::string& instance, uint16_t port, const IPv4& ip) {
    DnsBuilder b(2);
    b.srv(instance + "._adb-tls-connect._tcp.local", port, instance + "-host.local")
        .a(instance + "-host.local", {ip[0], ip[1], ip[2], ip[3]});
    return b;
}

TEST(MdnsFindings, AdbServicesAndCastNamesFromAnswersInAnyPacket) {
    // The SRV in one answer, its host's address in another, as responders may send them.
    DnsBuilder first(3, 1);
    first.ptr("_adb-tls-connect._tcp.local", "adb-1._adb-tls-connect._tcp.local")
        .srv("adb-1._adb-tls-connect._tcp.local", 41234, "tv.local")
        .srv("adb-1._adb-tls-pairing._tcp.local", 37001, "tv.local")
        .srv("old._adb._tcp.local", 5555, "tv.local");
    DnsBuilder second(1);
    second.a("TV.local", {10, 1, 2, 3});
    DnsBuilder again(1, 1);  // the same service a second time
    again.srv("adb-1._adb-tls-connect._tcp.local", 41234, "tv.local").a("tv.local", {10, 1, 2, 3});
    DnsBuilder cast(3);
    cast.txt("chromecast-1._googlecast._tcp.local", {"id=1", "fn=Salon TV", "md=TV"})
        .srv("Chromecast-1._googlecast._tcp.local", 8009, "cc.local")
        .a("cc.local", {10, 1, 2, 9});
    MdnsAnswers answers({kOwn});
    EXPECT_TRUE(answers.add({10, 1, 2, 3}, 5353, first.bytes));
    EXPECT_TRUE(answers.add({10, 1, 2, 9}, 5353, cast.bytes));
    EXPECT_TRUE(answers.add({10, 1, 2, 3}, 5353, second.bytes));
    EXPECT_TRUE(answers.add({10, 1, 2, 3}, 5353, again.bytes));
    auto f = answers.findings();
    EXPECT_EQ(shown(f), (std::vector<std::string>{"10.1.2.3:41234 10.1.2.3 adb-1 mdns", "10.1.2.3:37001 10.1.2.3 adb-1 pairing",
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
    MdnsAnswers answers({kOwn});
    answers.add({192, 168, 1, 5}, 5353, b.bytes);
    answers.add({192, 168, 1, 5}, 5354, service("adb-3", 40000, {192, 168, 1, 5}).bytes);  // not from port 5353
    DnsBuilder query(0, 0, 0);
    query.raw(service("adb-4", 40000, {192, 168, 1, 5}).bytes.substr(12));
    answers.add({192, 168, 1, 5}, 5353, query.bytes.replace(6, 2, std::string("\0\2", 2)));  // a query, not an answer
    auto f = answers.findings();
    EXPECT_TRUE(f.services.empty()) << shown(f).front();
    EXPECT_TRUE(f.castNames.empty());
}

// An answer speaks for its sender alone: what it says about other hosts is
// dropped, and some senders are not heard at all.
TEST(MdnsFindings, AnAnswerSpeaksOnlyForItsSender) {
    const IPv4 sender{10, 1, 2, 66};
    struct Case { IPv4 host; const char* why; } others[] = {
        {{0, 0, 0, 0}, "0.0.0.0"},          {{127, 0, 0, 1}, "loopback"},
        {{255, 255, 255, 255}, "broadcast"}, {{8, 8, 8, 8}, "public"},
        {{224, 0, 0, 251}, "multicast"},    {{169, 254, 7, 7}, "link-local"},
        {kOwn, "the PC"},                   {{10, 1, 2, 50}, "another device"},
    };
    MdnsAnswers answers({kOwn});
    int n = 0;
    for (const auto& c : others) answers.add(sender, 5353, service("adb-" + std::to_string(n++), 5037, c.host).bytes);
    answers.add(sender, 5353, service("adb-self", 40999, sender).bytes);
    // A Cast name for another device's address.
    DnsBuilder cast(3);
    cast.srv("fake._googlecast._tcp.local", 8009, "fake.local").txt("fake._googlecast._tcp.local", {"fn=Hacked"})
        .a("fake.local", {10, 1, 2, 50});
    answers.add(sender, 5353, cast.bytes);
    auto f = answers.findings();
    EXPECT_EQ(shown(f), (std::vector<std::string>{"10.1.2.66:40999 10.1.2.66 adb-self mdns"}));
    EXPECT_TRUE(f.castNames.empty());

    // Each speaking for itself: only the other device is heard.
    for (const auto& c : others) {
        const bool device = c.host == IPv4{10, 1, 2, 50};
        MdnsAnswers from({kOwn});
        from.add(c.host, 5353, service("adb-x", 5555, c.host).bytes);
        EXPECT_EQ(from.findings().services.size(), device ? 1u : 0u) << c.why;
        EXPECT_EQ(mayAnswer(c.host, {kOwn}), device) << c.why;
    }
    EXPECT_FALSE(mayAnswer({192, 168, 1, 0}, {})) << "a block's first address";
    EXPECT_FALSE(mayAnswer({192, 168, 1, 255}, {})) << "a block's last address";
    EXPECT_TRUE(mayAnswer({172, 16, 0, 9}, {kOwn}));
}

TEST(MdnsFindings, EachSenderHasItsOwnBudget) {
    const IPv4 flood{10, 1, 2, 66}, tv{10, 1, 2, 50}, big{10, 1, 2, 77};
    MdnsAnswers answers({kOwn});
    // Tiny datagrams first: they spend the flooder's share, not the TV's.
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(answers.add(flood, 5353, DnsBuilder(0).bytes + "tiny"));
    EXPECT_TRUE(answers.add(tv, 5353, service("adb-tv", 41234, tv).bytes));
    EXPECT_TRUE(answers.add(flood, 5353, service("adb-late", 40000, flood).bytes)) << "past its share: dropped";
    // Large packets spend a sender's bytes: the eighth of 9000 bytes is past 64 KiB.
    auto padded = [](DnsBuilder b) { return b.bytes + std::string(9000 - b.bytes.size(), '\0'); };
    for (int i = 0; i < 7; ++i) answers.add(big, 5353, padded(DnsBuilder(0)));
    answers.add(big, 5353, padded(service("adb-big", 40001, big)));
    EXPECT_EQ(shown(answers.findings()), (std::vector<std::string>{"10.1.2.50:41234 10.1.2.50 adb-tv mdns"}));

    // All senders together stop at the overall bound.
    MdnsAnswers few({kOwn}, 40);
    size_t taken = 0;
    for (int s = 2; s < 10; ++s)
        for (int i = 0; i < 10; ++i)
            if (few.add({10, 1, 2, uint8_t(100 + s)}, 5353, DnsBuilder(0).bytes)) ++taken;
    EXPECT_EQ(taken, 39u) << "the 40th packet spends the budget";
    EXPECT_FALSE(few.add(tv, 5353, service("adb-tv", 41234, tv).bytes));
    EXPECT_TRUE(few.findings().services.empty());
}

TEST(MdnsFindings, WhatOneSenderCanAdd) {
    const IPv4 sender{10, 1, 2, 66};
    MdnsAnswers answers({kOwn});
    DnsBuilder many(100, 1);
    for (int i = 0; i < 100; ++i)
        many.srv("adb-" + std::to_string(1000 + i) + "._adb-tls-connect._tcp.local", uint16_t(40000 + i), "h.local");
    many.a("h.local", {10, 1, 2, 66});
    answers.add(sender, 5353, many.bytes);
    auto f = answers.findings();
    ASSERT_EQ(f.services.size(), kMdnsSenderServices);
    EXPECT_EQ(f.services.front().Name, "adb-1000");
    EXPECT_EQ(f.services.back().Name, "adb-" + std::to_string(1000 + kMdnsSenderServices - 1));
}

} // namespace
