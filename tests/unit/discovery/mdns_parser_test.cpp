#include <gtest/gtest.h>

#include "discovery/mdns_parser.h"

using namespace discovery;

namespace {

TEST(Mdns, LinePattern) {
    std::string out =
        "List of discovered mdns services\n"
        "adb-1234-abcd\t_adb-tls-pairing._tcp.\t192.168.1.50:37123\n"
        "adb-1234-abcd\t_adb-tls-connect._tcp\t192.168.1.50:41000\n"
        "tv\t_adb._tcp.\t192.168.1.60:5555 trailing words\n"
        "v6\t_adb-tls-connect._tcp.\t[fe80::1]:5555\n"
        "other\t_googlecast._tcp.\t192.168.1.70:8009\n"
        "nodot\t_adb._tcpx\t192.168.1.80:5555\n"
        "vt\v_adb._tcp\t192.168.1.90:5555\n"
        "\n";
    auto list = parseMdns(out);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Addr, "192.168.1.50:37123");
    EXPECT_EQ(list[0].IP, "192.168.1.50");
    EXPECT_EQ(list[0].Name, "adb-1234-abcd");
    EXPECT_EQ(list[0].Source, "pairing");
    EXPECT_EQ(list[1].Addr, "192.168.1.50:41000");
    EXPECT_EQ(list[1].Source, "mdns");
    EXPECT_EQ(list[2].Addr, "192.168.1.60:5555");
    EXPECT_EQ(list[2].Name, "tv");
}

} // namespace
