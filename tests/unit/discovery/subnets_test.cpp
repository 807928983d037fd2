/*
 * Feeds a made-up list of network interfaces through the filter that picks the PC's private IPv4
 * addresses. Whole interfaces drop out by their flags or by a virtual adapter's name, and single
 * addresses by their range, form or mask.
 */
#include <gtest/gtest.h>

#include "discovery/subnets.h"

using namespace discovery;

namespace {

platform::InterfaceAddress v4(unsigned char a, unsigned char b, unsigned char c, unsigned char d, bool mask = true) {
    return {{a, b, c, d}, mask};
}

TEST(LocalSubnets, InterfaceRules) {
    platform::InterfaceAddress mapped{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 7}, true};
    platform::InterfaceAddress halfMapped{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0x00, 10, 0, 0, 8}, true};
    platform::InterfaceAddress ipv6{{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true};
    std::vector<platform::Interface> list{
        {"lo", true, true, {v4(127, 0, 0, 1)}},
        {"wlan0", true, false, {v4(192, 168, 1, 23), v4(169, 254, 10, 1), ipv6, v4(100, 64, 0, 1), v4(8, 8, 8, 8)}},
        {"eth0", false, false, {v4(10, 1, 1, 1)}},
        {"vEthernet (WSL)", true, false, {v4(172, 20, 0, 1)}},
        {"VMware Network Adapter VMnet8", true, false, {v4(192, 168, 50, 1)}},
        {"VirtualBox Host-Only", true, false, {v4(192, 168, 56, 1)}},
        {"DOCKER0", true, false, {v4(172, 17, 0, 1)}},
        {"eth1", true, false, {v4(172, 16, 0, 1), v4(172, 31, 255, 1), v4(172, 15, 0, 1), v4(172, 32, 0, 1),
                                v4(10, 4, 7, 9), v4(192, 168, 9, 9, false)}},
        {"eth2", true, false, {mapped, halfMapped, v4(192, 168, 1, 23)}},
    };
    std::vector<std::string> got;
    for (const auto& a : privateAddresses(list)) got.push_back(dotted(a));
    EXPECT_EQ(got, (std::vector<std::string>{"192.168.1.23", "172.16.0.1", "172.31.255.1", "10.4.7.9", "10.0.0.7",
                                             "192.168.1.23"}));
}

} // namespace
