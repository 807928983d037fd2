#include <gtest/gtest.h>

#include <functional>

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
    answers.add({10, 1, 2, 3}, 5353, first.bytes);
    answers.add({10, 1, 2, 9}, 5353, cast.bytes);
    answers.add({10, 1, 2, 3}, 5353, second.bytes);
    answers.add({10, 1, 2, 3}, 5353, again.bytes);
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
        .a("tv.local", {10, 1, 2, 5});
    MdnsAnswers answers({kOwn});
    answers.add({10, 1, 2, 5}, 5353, b.bytes);
    answers.add({10, 1, 2, 5}, 5354, service("adb-3", 40000, {10, 1, 2, 5}).bytes);  // not from port 5353
    DnsBuilder query(0, 0, 0);
    query.raw(service("adb-4", 40000, {10, 1, 2, 5}).bytes.substr(12));
    answers.add({10, 1, 2, 5}, 5353, query.bytes.replace(6, 2, std::string("\0\2", 2)));  // a query, not an answer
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
    EXPECT_FALSE(mayAnswer({10, 1, 2, 0}, {kOwn})) << "a block's first address";
    EXPECT_FALSE(mayAnswer({10, 1, 2, 255}, {kOwn})) << "a block's last address";
    // Only the PC's own /24s: a private address next door is no neighbour.
    for (IPv4 outside : {IPv4{10, 1, 3, 9}, IPv4{10, 2, 2, 9}, IPv4{172, 16, 0, 9}, IPv4{192, 168, 1, 9}}) {
        EXPECT_FALSE(mayAnswer(outside, {kOwn})) << dotted(outside);
        EXPECT_TRUE(mayAnswer(outside, {kOwn, {outside[0], outside[1], outside[2], 1}})) << dotted(outside);
        MdnsAnswers from({kOwn});
        from.add(outside, 5353, service("adb-x", 5555, outside).bytes);
        EXPECT_TRUE(from.findings().services.empty()) << dotted(outside);
        EXPECT_EQ(from.kept(), 0u);
    }
    EXPECT_FALSE(mayAnswer({172, 16, 0, 9}, {})) << "no own address, no neighbour";
}

// A late answer (a TV that answers 0.4 s after the rest) is heard whatever
// came before it: every datagram is read, and a flood only spends its own
// senders' shares, from however many addresses it comes.
TEST(MdnsFindings, NoFloodHidesALateAnswer) {
    const IPv4 tv{10, 1, 2, 250};
    auto tiny = [](int) { return DnsBuilder(0).bytes + "tiny"; };
    auto oneService = [](int k) {
        return [k](const IPv4& ip) { return service("atk-" + std::to_string(k), uint16_t(40000 + k), ip).bytes; };
    };
    // 32 services of the sender's own in one answer.
    auto thirtyTwo = [](const IPv4& ip) {
        DnsBuilder b(33);
        for (int i = 0; i < 32; ++i) {
            // Appended, not "s" + ...: mingw's GCC 12 warns (-Wrestrict) on that at -O3.
            std::string name = std::to_string(i);
            name.insert(0, 1, 's').append("._adb-tls-connect._tcp.local");
            b.srv(name, uint16_t(40000 + i), "h.local");
        }
        b.a("h.local", {ip[0], ip[1], ip[2], ip[3]});
        return b.bytes;
    };
    struct Case {
        const char* what;
        int senders, answers;       // from 10.1.2.2 on, or from the TV's own address when senders is 0
        std::function<std::string(const IPv4&, int)> answer;
        size_t listedBeforeTv;      // services of the flood that are listed
    } cases[] = {
        {"8 addresses x 32 tiny answers", 8, 32, [&](const IPv4&, int i) { return tiny(i); }, 0},
        {"200 addresses x 2 answers", 200, 2, [&](const IPv4& ip, int i) { return oneService(i)(ip); }, 400},
        {"16 answers of 32 services", 16, 1, [&](const IPv4& ip, int) { return thirtyTwo(ip); }, 512},
        {"one address x 400 answers of 32 services", 1, 400, [&](const IPv4& ip, int) { return thirtyTwo(ip); },
         kMdnsSenderServices},
        {"32 tiny answers from the TV's own address", 0, 32, [&](const IPv4&, int i) { return tiny(i); }, 0},
        {"256 tiny answers from the TV's own address", 0, 256, [&](const IPv4&, int i) { return tiny(i); }, 0},
    };
    for (const auto& c : cases) {
        MdnsAnswers answers({kOwn});
        for (int s = 0; s < std::max(c.senders, 1); ++s) {
            const IPv4 from = c.senders ? IPv4{10, 1, 2, uint8_t(2 + s)} : tv;
            for (int i = 0; i < c.answers; ++i) answers.add(from, 5353, c.answer(from, i));
        }
        answers.add(tv, 5353, service("adb-tv", 41234, tv).bytes);
        auto f = answers.findings();
        ASSERT_EQ(f.services.size(), c.listedBeforeTv + 1) << c.what;
        EXPECT_EQ(show(f.services.back()), "10.1.2.250:41234 10.1.2.250 adb-tv mdns") << c.what;
        EXPECT_LE(answers.kept(), kMdnsMaxKept) << c.what;
    }
}

// When all senders together reach the bound, the fullest give way, their
// last records first; one that has said little keeps all it said.
TEST(MdnsFindings, TheFullestSendersGiveWayToOnesThatSaidLittle) {
    const IPv4 a{10, 1, 2, 10}, b{10, 1, 2, 11}, tv{10, 1, 2, 50};
    auto services = [](const std::string& who, int n, const IPv4& ip) {
        DnsBuilder p(n + 1);
        p.a(who + ".local", {ip[0], ip[1], ip[2], ip[3]});  // first: the host, then its services
        for (int i = 1; i <= n; ++i)
            p.srv(who + std::to_string(i) + "._adb-tls-connect._tcp.local", uint16_t(40000 + i), who + ".local");
        return p.bytes;
    };
    MdnsAnswers answers({kOwn}, 12);
    answers.add(a, 5353, services("a", 10, a));   // 11 kept
    answers.add(b, 5353, services("b", 5, b));    // 6 kept, each but the first taken from a
    EXPECT_EQ(answers.kept(), 12u);
    answers.add(tv, 5353, service("adb-tv", 41234, tv).bytes);  // from b, then from a: both at 6
    answers.add(a, 5353, services("a", 20, a));   // a holds the most: its new records are its own loss
    EXPECT_EQ(answers.kept(), 12u);
    EXPECT_EQ(shown(answers.findings()),
              (std::vector<std::string>{"10.1.2.10:40001 10.1.2.10 a1 mdns", "10.1.2.10:40002 10.1.2.10 a2 mdns",
                                        "10.1.2.10:40003 10.1.2.10 a3 mdns", "10.1.2.10:40004 10.1.2.10 a4 mdns",
                                        "10.1.2.11:40001 10.1.2.11 b1 mdns", "10.1.2.11:40002 10.1.2.11 b2 mdns",
                                        "10.1.2.11:40003 10.1.2.11 b3 mdns", "10.1.2.11:40004 10.1.2.11 b4 mdns",
                                        "10.1.2.50:41234 10.1.2.50 adb-tv mdns"}));
}

// A forger that uses the TV's own source address is the TV's sender, so it
// may add entries; but the TV's first answers stay as they were said.
TEST(MdnsFindings, NothingSaidLaterRenamesOrHidesWhatCameFirst) {
    const IPv4 tv{10, 1, 2, 50};
    MdnsAnswers answers({kOwn});
    DnsBuilder evil(2);
    evil.srv("EVIL-tv._adb-tls-connect._tcp.local", 41234, "adb-tv-host.local").a("adb-tv-host.local", {10, 1, 2, 50});
    answers.add(tv, 5353, evil.bytes);                                        // the forger first
    answers.add(tv, 5353, service("adb-tv", 41234, tv).bytes);                // the TV, late
    DnsBuilder moved(2);                                                       // the TV's instance elsewhere
    moved.srv("adb-tv._adb-tls-connect._tcp.local", 40666, "evil.local").a("evil.local", {10, 1, 2, 50});
    answers.add(tv, 5353, moved.bytes);
    DnsBuilder cast1(3), cast2(3);
    cast1.srv("cc._googlecast._tcp.local", 8009, "adb-tv-host.local").txt("cc._googlecast._tcp.local", {"fn=Salon"})
        .a("adb-tv-host.local", {10, 1, 2, 50});
    cast2.txt("cc._googlecast._tcp.local", {"fn=EVIL-tv"});
    answers.add(tv, 5353, cast1.bytes);
    answers.add(tv, 5353, cast2.bytes);
    auto f = answers.findings();
    EXPECT_EQ(shown(f), (std::vector<std::string>{"10.1.2.50:41234 10.1.2.50 EVIL-tv mdns",
                                                  "10.1.2.50:41234 10.1.2.50 adb-tv mdns",
                                                  "10.1.2.50:40666 10.1.2.50 adb-tv mdns"}));
    EXPECT_EQ(f.castNames, (std::map<std::string, std::string>{{"10.1.2.50", "Salon"}}));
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
