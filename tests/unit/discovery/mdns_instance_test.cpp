// The look-up of one TV by its service instance name: the question's bytes,
// the names a page may ask for, and which answers are believed.
#include <gtest/gtest.h>

#include <optional>

#include "discovery/dns_reader.h"
#include "discovery/mdns_instance.h"
#include "support/dns_builder.h"

using namespace discovery;
using testing_support::DnsBuilder;
using testing_support::dnsName;

namespace {

TEST(InstanceQuery, AsksForTheSrvOfThatOneInstanceWithTheUnicastBit) {
    const std::string header("\x12\x34\0\0\0\1\0\0\0\0\0\0", 12);  // the look-up's own id
    const std::string tail("\0\x21\x80\x01", 4);  // SRV, class IN with the unicast-response bit
    EXPECT_EQ(instanceQuery("adb-tv30-AbCdEf", 0x1234),
              header + dnsName("adb-tv30-AbCdEf._adb-tls-connect._tcp.local") + tail);
    // The instance is one label whatever it holds: a dot, blanks, UTF-8.
    const std::string odd = "Salon TV.2 \xc5\xbc";
    EXPECT_EQ(instanceQuery(odd, 0x1234), header + char(odd.size()) + odd + dnsName("_adb-tls-connect._tcp.local") + tail);
    auto m = dns::readMessage(instanceQuery(odd, 0x1234));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->response);
    EXPECT_TRUE(m->records.empty());
}

TEST(InstanceQuery, NamesAPageMayAskFor) {
    struct Case { std::string name; bool ok; const char* why; } cases[] = {
        {"adb-tv30-AbCdEf", true, "as a scan lists it"},
        {"Salon TV.2 (\xc5\xbc)", true, "blanks, a dot, brackets, UTF-8"},
        {std::string(63, 'x'), true, "63 bytes, DNS's label limit"},
        {std::string(64, 'x'), false, "64 bytes"},
        {std::string(21, '\xc5') + std::string(21, '\xbc') + std::string(22, 'a'), false, "64 bytes of UTF-8"},
        {"", false, "empty"},
        {"tv\tname", false, "a tab"},
        {"tv\nname", false, "a line feed"},
        {std::string("tv\0name", 7), false, "a NUL"},
        {"tv\x1b[2J", false, "an escape"},
        {"tv\x7f", false, "DEL"},
    };
    for (const auto& c : cases) EXPECT_EQ(instanceNameOk(c.name), c.ok) << c.why;
}

const IPv4 kOwn{10, 1, 2, 1};
const IPv4 kTv{10, 1, 2, 30};
const std::string kName = "adb-tv30-AbCdEf";
const std::string kService = kName + "._adb-tls-connect._tcp.local";

struct Datagram {
    IPv4 from;
    uint16_t port;
    std::string bytes;
};

// The TV's answer: its service's SRV and its host's address, both answers.
std::string tvAnswer(uint16_t port = 41234, const std::string& service = kService, IPv4 ip = kTv) {
    DnsBuilder b(2);
    return b.srv(service, port, "tv-30.local").a("tv-30.local", {ip[0], ip[1], ip[2], ip[3]}).bytes;
}

TEST(InstanceAnswers, OnlyTheInstanceAtItsSendersOwnAddressIsBelieved) {
    DnsBuilder additional(1, 1);  // the SRV as the answer, the address as an additional record
    additional.srv(kService, 41235, "tv-30.local").a("tv-30.local", {10, 1, 2, 30});
    DnsBuilder srvOnly(1);
    srvOnly.srv(kService, 41236, "tv-30.local");
    DnsBuilder aOnly(1);
    aOnly.a("TV-30.local", {10, 1, 2, 30});
    DnsBuilder elsewhere(1, 1);  // the SRV, and an address for its host that is not the sender's
    elsewhere.srv(kService, 5555, "tv-30.local").a("tv-30.local", {10, 1, 2, 66});
    DnsBuilder asQuery(2, 0, 0);
    asQuery.raw(tvAnswer().substr(12));
    const std::string whole = tvAnswer();
    std::string overCount = whole;
    overCount[7] = 5;  // five answers promised, two there

    struct Case {
        const char* why;
        std::vector<Datagram> heard;
        std::optional<std::string> want;
    } cases[] = {
        {"the right answer", {{kTv, 5353, whole}}, "10.1.2.30:41234"},
        {"the name in another letter case", {{kTv, 5353, tvAnswer(41234, "ADB-TV30-abcdef._ADB-tls-connect._tcp.LOCAL")}},
         "10.1.2.30:41234"},
        {"only the SRV as an answer, the A in the additional records", {{kTv, 5353, additional.bytes}}, "10.1.2.30:41235"},
        {"the SRV, then the A in a datagram of its own", {{kTv, 5353, srvOnly.bytes}, {kTv, 5353, aOnly.bytes}},
         "10.1.2.30:41236"},
        {"the A, then the SRV", {{kTv, 5353, aOnly.bytes}, {kTv, 5353, srvOnly.bytes}}, "10.1.2.30:41236"},
        {"another instance's answer", {{kTv, 5353, tvAnswer(41234, "adb-tv31-AbCdEf._adb-tls-connect._tcp.local")}},
         std::nullopt},
        {"a longer name that starts the same", {{kTv, 5353, tvAnswer(41234, "adb-tv30-AbCdEfG._adb-tls-connect._tcp.local")}},
         std::nullopt},
        {"the instance's pairing service", {{kTv, 5353, tvAnswer(37001, kName + "._adb-tls-pairing._tcp.local")}},
         std::nullopt},
        {"the instance under another domain", {{kTv, 5353, tvAnswer(41234, kService + ".example")}}, std::nullopt},
        {"an A record that is not the sender's", {{IPv4{10, 1, 2, 66}, 5353, tvAnswer()}}, std::nullopt},
        {"the SRV with a host at another address", {{kTv, 5353, elsewhere.bytes}}, std::nullopt},
        {"the SRV alone", {{kTv, 5353, srvOnly.bytes}}, std::nullopt},
        {"cut short", {{kTv, 5353, whole.substr(0, whole.size() - 3)}}, std::nullopt},
        {"counts that promise more than is there", {{kTv, 5353, overCount}}, std::nullopt},
        {"no header", {{kTv, 5353, std::string(5, '\0')}}, std::nullopt},
        {"a query, not an answer", {{kTv, 5353, asQuery.bytes}}, std::nullopt},
        {"not from port 5353", {{kTv, 5354, whole}}, std::nullopt},
        {"a sender outside the PC's /24", {{IPv4{10, 1, 3, 30}, 5353, tvAnswer(41234, kService, {10, 1, 3, 30})}},
         std::nullopt},
        {"the PC itself", {{kOwn, 5353, tvAnswer(41234, kService, kOwn)}}, std::nullopt},
        {"a liar for another address, then the TV",
         {{IPv4{10, 1, 2, 66}, 5353, tvAnswer(5555)}, {kTv, 5353, tvAnswer(41237)}}, "10.1.2.30:41237"},
        {"a broken datagram, then the right one", {{kTv, 5353, overCount}, {kTv, 5353, whole}}, "10.1.2.30:41234"},
    };
    for (const auto& c : cases) {
        InstanceAnswers answers(kName, {kOwn});
        bool ended = false;
        for (const auto& d : c.heard) ended = answers.add(d.from, d.port, d.bytes);
        EXPECT_EQ(answers.located(), c.want) << c.why;
        EXPECT_EQ(ended, c.want.has_value()) << c.why << ": the listen ends with the first believed answer";
    }
}

TEST(InstanceAnswers, TheFirstBelievedAnswerStays) {
    InstanceAnswers answers(kName, {kOwn});
    EXPECT_TRUE(answers.add(kTv, 5353, tvAnswer(41234)));
    EXPECT_TRUE(answers.add(IPv4{10, 1, 2, 31}, 5353, tvAnswer(40000, kService, {10, 1, 2, 31})));
    EXPECT_EQ(answers.located(), "10.1.2.30:41234");
}

// What a sender keeps is a few records, however much it says: the SRVs of
// other instances cost nothing, and its own services past the share do not
// push out its first ones.
TEST(InstanceAnswers, ASenderKeepsAFewRecordsWhateverItSends) {
    InstanceAnswers answers(kName, {kOwn});
    const IPv4 liar{10, 1, 2, 66};
    for (int i = 0; i < 200; ++i) {
        // Built with append: mingw's GCC warns, wrongly, of an overlap in
        // "x" + std::to_string(i) at -O3.
        const std::string n = std::to_string(i);
        std::string other("x"), far("far-"), own("own-");
        other.append(n).append("._adb-tls-connect._tcp.local");
        far.append(n).append(".local");
        own.append(n).append(".local");
        DnsBuilder b(3);
        b.srv(other, 40000, "h.local").srv(kService, uint16_t(41000 + i), far).a(own, {10, 1, 2, 66});
        EXPECT_FALSE(answers.add(liar, 5353, b.bytes)) << i;
    }
    // Its host names for services past its first four are not heard: the
    // fifth service's host is no answer.
    DnsBuilder late(1);
    late.a("far-4.local", {10, 1, 2, 66});
    EXPECT_FALSE(answers.add(liar, 5353, late.bytes));
    DnsBuilder first(1);
    first.a("far-0.local", {10, 1, 2, 66});
    EXPECT_TRUE(answers.add(liar, 5353, first.bytes)) << "its first service is still there";
    EXPECT_EQ(answers.located(), "10.1.2.66:41000");
}

} // namespace
