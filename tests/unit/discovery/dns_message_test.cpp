/*
 * Checks the bytes of the mDNS queries that are written and the reading of replies, sound and
 * malformed. DnsBuilder puts packets together field by field, readMessage turns them into records
 * or refuses the whole message, and the message's own methods turn a record's name reference back
 * into labels. Names are compared by labels and without case, and the hashes must agree with that.
 * Much of the rest concerns compression pointers, which have to end at a name without looping or
 * running past the data.
 */
#include <gtest/gtest.h>

#include "discovery/dns_message.h"
#include "discovery/dns_reader.h"
#include "support/dns_builder.h"

using namespace discovery;
using testing_support::DnsBuilder;
using testing_support::dnsName;

namespace {

// The header is 12 bytes with the question count in bytes 4 and 5, here 2. After each name come
// type 12 for PTR and class 1, whose top bit asks for a unicast reply and makes it 0x8001.
TEST(DnsQuery, AsksForPtrRecordsWithTheUnicastBit) {
    std::string q = dns::writeQuery({dns::nameOf("_adb._tcp.local"), dns::nameOf("_x._udp.local")}, true);
    std::string want = std::string("\0\0\0\0\0\2\0\0\0\0\0\0", 12) + dnsName("_adb._tcp.local") + std::string("\0\x0c\x80\x01", 4) +
                       dnsName("_x._udp.local") + std::string("\0\x0c\x80\x01", 4);
    EXPECT_EQ(q, want);
    // "a.local" takes 2 + 6 + 1 = 9 bytes when encoded, so skipping the header and the name leaves
    // type and class. Without the unicast bit the class is plain 1.
    EXPECT_EQ(dns::writeQuery({dns::nameOf("a.local")}, false).substr(12 + 9), std::string("\0\x0c\0\x01", 4));
    // Our own query reads back as a query with no records.
    auto m = dns::readMessage(q);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->response);
    EXPECT_TRUE(m->records.empty());
}

TEST(DnsReader, TheFourRecordTypesWithCompression) {
    DnsBuilder b(2, 3);
    b.ptr("_adb-tls-connect._tcp.local", "adb-1._adb-tls-connect._tcp.local");
    // The SRV's name points back into the PTR's target: "adb-1" + offset of "_adb-tls-connect".
    int typeAt = 12 + int(dnsName("_adb-tls-connect._tcp.local").size()) + 10 + 6;
    // The offset is the header, the PTR's name, its ten fixed bytes and the six of "adb-1" with
    // its length: 12 + 29 + 10 + 6 = 57. Type 33 is SRV, and class 0x8001 is class 1 with the
    // cache-flush bit, which must not make the reader skip the record. The data length is 6 for
    // priority, weight and port plus 10 for the host.
    b.name("adb-1", typeAt).u16(33).u16(0x8001).u32(120).u16(uint16_t(6 + dnsName("tv.local").size())).u16(0).u16(0).u16(41234)
        .raw(dnsName("tv.local"));
    b.txt("adb-1._adb-tls-connect._tcp.local", {"fn=Salon", "", "k"});
    b.a("tv.local", {10, 1, 2, 3});
    b.head("tv.local", 28, 16).raw(std::string(16, '\1'));  // AAAA: read past
    auto m = dns::readMessage(b.bytes);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->response);
    // Five records were written over two sections; the four of known types are kept, in the order
    // they came.
    ASSERT_EQ(m->records.size(), 4u);
    EXPECT_EQ(m->records[0].type, dns::kTypePtr);
    EXPECT_EQ(m->labels(m->records[0].target), dns::nameOf("adb-1._adb-tls-connect._tcp.local"));
    EXPECT_EQ(m->records[1].type, dns::kTypeSrv);
    EXPECT_EQ(m->labels(m->records[1].name), dns::nameOf("adb-1._adb-tls-connect._tcp.local"));
    EXPECT_EQ(m->records[1].port, 41234);
    EXPECT_EQ(m->labels(m->records[1].target), dns::nameOf("tv.local"));
    // The empty string between the two others is kept, so positions in the list match the packet.
    EXPECT_EQ(m->txt(m->records[2]), (std::vector<std::string_view>{"fn=Salon", "", "k"}));
    EXPECT_EQ(m->records[3].a, (std::array<unsigned char, 4>{10, 1, 2, 3}));
    // The same name, however it was written, has one hash; its first label
    // and the hash of the rest come with it.
    const dns::NameRef& srv = m->records[1].name;
    EXPECT_EQ(m->records[0].target.hash, srv.hash) << "inline in the PTR, through a pointer in the SRV";
    EXPECT_EQ(srv.hash, dns::hashOf(dns::nameOf("ADB-1._adb-tls-connect._TCP.local")));
    EXPECT_EQ(m->firstLabel(srv), "adb-1");
    // The hash of everything after the first label, so an instance can be matched to its service
    // type without building the name again.
    EXPECT_EQ(srv.rest, dns::hashOf(dns::nameOf("_adb-tls-connect._tcp.local")));
    EXPECT_EQ(m->records[3].name.hash, m->records[1].target.hash);
    EXPECT_NE(srv.hash, dns::hashOf(dns::nameOf("adb-1._adb-tls-pairing._tcp.local")));
    // Both names have the same letters in the same order, so a hash over the letters alone would
    // confuse them.
    EXPECT_NE(dns::hashOf(dns::nameOf("a.bc")), dns::hashOf(dns::nameOf("ab.c"))) << "labels, not their bytes";
}

TEST(DnsReader, LabelsKeepTheirBytesAndOtherClassesAreReadPast) {
    DnsBuilder b(2);
    // Written raw because dnsName splits at dots, while here the dot belongs to a single label of
    // 14 (0x0e) bytes.
    b.raw(std::string("\x0eLiving.Room TV", 15) + dnsName("_googlecast._tcp.local"))
        .u16(33).u16(1).u32(10).u16(6 + 5).u16(0).u16(0).u16(8009).raw(dnsName("a.b").substr(0, 5));
    b.name("x.local").u16(1).u16(3).u32(0).u16(4).raw("\1\2\3\4");  // class CH
    auto m = dns::readMessage(b.bytes);
    ASSERT_TRUE(m);
    // The record of the other class is dropped without spoiling the message, and the SRV before it
    // is kept.
    ASSERT_EQ(m->records.size(), 1u);
    EXPECT_EQ(m->firstLabel(m->records[0].name), "Living.Room TV");
}

// Each of these is dropped whole.
TEST(DnsReader, MalformedMessages) {
    const std::string srvName = "adb-1._adb-tls-connect._tcp.local";
    // The message is first shown to be readable whole, so the row that cuts off its last byte can
    // fail only because of the cut.
    std::string good = DnsBuilder(1, 1).srv(srvName, 5555, "tv.local").a("tv.local", {10, 0, 0, 1}).bytes;
    ASSERT_TRUE(dns::readMessage(good));
    // The first name starts at offset 12, so the pointer C0 0C placed there leads to itself, and
    // with a label before it the reading would go round for ever. C0 40 leads forward to offset
    // 64. A length byte of 0x3f promises 63 bytes where ten follow, and 0x41 has top bits that
    // mark neither a label nor a pointer. The SRV with 8 bytes of data leaves 2 for a host that
    // needs 10.
    struct Case { std::string bytes; const char* why; } cases[] = {
        {"", "empty"},
        {std::string("\0\0\x84\0\0\0", 6), "a header cut short"},
        {good.substr(0, good.size() - 1), "cut short inside the last record"},
        {DnsBuilder(3).srv(srvName, 1, "tv.local").bytes, "counts that promise more records than there are"},
        {DnsBuilder(0).bytes.replace(4, 2, std::string("\0\1", 2)), "a question that is not there"},
        {DnsBuilder(1).raw("\xc0\x0c").u16(12).u16(1).u32(0).u16(2).raw("\xc0\x0c").bytes, "a pointer to itself"},
        {DnsBuilder(1).raw("\x01x\xc0\x0c").u16(1).u16(1).u32(0).u16(4).raw("abcd").bytes, "a loop through a label"},
        {DnsBuilder(1).raw("\xc0\x40").u16(1).u16(1).u32(0).u16(4).raw("abcd").bytes, "a pointer forward"},
        {DnsBuilder(1).raw("\xc0").bytes, "a pointer cut in half"},
        {DnsBuilder(1).raw("\x3f").raw(std::string(10, 'x')).bytes, "a label past the end"},
        {DnsBuilder(1).raw("\x41x").bytes, "a reserved label kind"},
        {DnsBuilder(1).head(srvName, 33, 200).u16(0).u16(0).u16(1).raw(dnsName("tv.local")).bytes, "data past the end"},
        {DnsBuilder(1).head("tv.local", 1, 3).raw("abc").bytes, "an A record of three bytes"},
        {DnsBuilder(1).head(srvName, 33, 4).u16(0).u16(0).bytes, "an SRV without port and host"},
        {DnsBuilder(1).head(srvName, 33, 8).u16(0).u16(0).u16(1).raw(dnsName("tv.local")).bytes,
         "an SRV host running past its data"},
        {DnsBuilder(1).head("x.local", 12, 10).raw(dnsName("a.local")).raw("\0\0").bytes, "a PTR with bytes after its name"},
        {DnsBuilder(1).head("x.local", 16, 3).raw("\x05" "ab").bytes, "a TXT string past its data"},
        {std::string(dns::kMaxMessage + 1, '\0'), "larger than any mDNS packet"},
    };
    for (const auto& c : cases) EXPECT_FALSE(dns::readMessage(c.bytes)) << c.why;
}

TEST(DnsReader, NamesUpTo255Bytes) {
    // Adds the closing zero byte and a complete A record, so only the name can decide the result.
    // With that byte the longest accepted name, 254 bytes of labels, comes to exactly 255.
    auto withName = [](const std::string& labelBytes) {
        return DnsBuilder(1).raw(labelBytes).raw(std::string(1, '\0')).u16(1).u16(1).u32(0).u16(4).raw("abcd").bytes;
    };
    std::string label63 = "\x3f" + std::string(63, 'a');
    // Four labels of 63 and one of 1: 4 * 64 + 2 = 258 bytes of labels, past the limit.
    EXPECT_FALSE(dns::readMessage(withName(label63 + label63 + label63 + label63 + "\x01x")));
    // Three of 63 and one of 61: 3 * 64 + 62 = 254, within it.
    EXPECT_TRUE(dns::readMessage(withName(label63 + label63 + label63 + "\x3d" + std::string(61, 'a'))));
}

// A name that many records reach by pointer is read once: each record keeps
// its place and hash, not a copy of the labels.
TEST(DnsReader, PointersToOneLongNameAndTheRecordCap) {
    std::string longName;
    // Each round adds a label of one letter, two bytes when encoded: 124 * 2 + 6 for "local" gives
    // the 254, and the closing zero makes 255.
    for (int i = 0; i < 124; ++i) longName += "a.";
    longName += "local";  // 125 labels, 254 bytes
    const int records = 500;
    DnsBuilder b(records);
    b.a(longName, {10, 0, 0, 1});
    // An empty name with offset 12 writes just a pointer to the first record's name, which follows
    // the header directly.
    for (int i = 1; i < records; ++i) b.name("", 12).u16(1).u16(1).u32(0).u16(4).raw("abcd");
    auto m = dns::readMessage(b.bytes);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->records.size(), dns::kMaxRecords) << "the rest read past, not kept";
    EXPECT_EQ(m->labels(m->records.back().name), dns::nameOf(longName));
    EXPECT_EQ(m->records.back().name.hash, m->records.front().name.hash);
    // The last kept record has its own data, so the reader went on after each two-byte pointer and
    // not after the name it led to.
    EXPECT_EQ(m->records.back().a, (std::array<unsigned char, 4>{'a', 'b', 'c', 'd'}));
    // A chain of pointers, each to the one before, still ends at the name.
    DnsBuilder chain(3);
    chain.a("tv.local", {10, 0, 0, 2});
    // The offset of the second record, taken before it is written: 12 + 10 + 10 + 4 = 36. It fits
    // in one byte, so the third record can point there with 0xc0 and this value, and from there
    // the second pointer leads to offset 12.
    size_t second = chain.bytes.size();
    chain.raw("\xc0\x0c").u16(1).u16(1).u32(0).u16(4).raw("efgh");
    chain.raw(std::string{char(0xc0), char(second)}).u16(1).u16(1).u32(0).u16(4).raw("ijkl");
    auto c = dns::readMessage(chain.bytes);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->records.size(), 3u);
    EXPECT_EQ(c->labels(c->records[2].name), dns::nameOf("tv.local"));
    EXPECT_EQ(c->records[2].name.hash, c->records[0].name.hash);
    EXPECT_EQ(c->firstLabel(c->records[2].name), "tv");
}

TEST(DnsNames, CompareWithoutCase) {
    EXPECT_TRUE(dns::sameName(dns::nameOf("_ADB._tcp.Local"), dns::nameOf("_adb._tcp.local")));
    // A name that is only the beginning of another is not the same name, so the number of labels
    // counts too.
    EXPECT_FALSE(dns::sameName(dns::nameOf("_adb._tcp"), dns::nameOf("_adb._tcp.local")));
    EXPECT_EQ(dns::hashOf(dns::nameOf("_ADB._tcp.Local")), dns::hashOf(dns::nameOf("_adb._tcp.local")));
    EXPECT_NE(dns::hashOf(dns::nameOf("_adb._tcp")), dns::hashOf(dns::nameOf("_adb._tcp.local")));
    // Empty labels, from a doubled dot or one at the end, are left out.
    EXPECT_EQ(dns::nameOf("a..b."), (dns::Name{"a", "b"}));
}

} // namespace
