/*
 * Runs a table of device serials through the function that decides which address may be asked for
 * a name. The few accepted serials mark the edges of the private ranges and of the port numbers;
 * the rest each break the expected form or lie outside those ranges, and must yield no value at
 * all.
 */
#include <gtest/gtest.h>

#include "discovery/probe_address.h"

using namespace discovery;

namespace {

// Only a serial that is exactly a private dotted IPv4 address and a port
// gives a name-probe address; everything else gives none.
TEST(NameProbeAddress, OnlyAPrivateIPv4AndAPort) {
    // An optional keeps "no address" apart from an empty string. 172.16/12 spans 172.16 to 172.31,
    // so 172.15 and 172.32 are the nearest misses. The last serial needs its explicit length: the
    // visible text is 17 characters and the 18th is the NUL. Built from the plain literal, the
    // string would stop before the NUL and become an acceptable serial.
    struct Case { std::string serial; std::optional<std::string> want; const char* why; } cases[] = {
        {"192.168.1.20:5555", "192.168.1.20", "a device on the LAN"},
        {"10.0.0.9:37000", "10.0.0.9", "10/8"},
        {"172.16.0.1:5555", "172.16.0.1", "172.16/12, first"},
        {"172.31.255.254:65535", "172.31.255.254", "172.16/12, last, highest port"},
        {"192.168.0.0:1", "192.168.0.0", "lowest port, octets of zero"},
        {"adb-XYZ._adb-tls-connect._tcp", std::nullopt, "an mDNS service name"},
        {"a@127.0.0.1:5037/private?:y", std::nullopt, "user info and a path around a loopback address"},
        {"127.0.0.1:5555", std::nullopt, "loopback"},
        {"8.8.8.8:5555", std::nullopt, "public"},
        {"172.32.0.1:5555", std::nullopt, "just past 172.16/12"},
        {"172.15.0.1:5555", std::nullopt, "just before 172.16/12"},
        {"169.254.1.1:5555", std::nullopt, "link-local"},
        {"192.168.1.20:5555x", std::nullopt, "junk after the port"},
        {"x192.168.1.20:5555", std::nullopt, "junk before the address"},
        {" 192.168.1.20:5555", std::nullopt, "a blank before the address"},
        {"192.168.001.20:5555", std::nullopt, "a padded octet: resolvers may read it as octal"},
        {"010.0.0.1:5555", std::nullopt, "a padded octet that would be 8.0.0.1 in octal"},
        {"192.168.1.20:05555", std::nullopt, "a padded port"},
        {"[::1]:5555", std::nullopt, "IPv6 loopback"},
        {"[192.168.1.20]:5555", std::nullopt, "brackets"},
        {"192.168.1.20", std::nullopt, "no port"},
        {"192.168.1.20:", std::nullopt, "empty port"},
        {"192.168.1.20:0", std::nullopt, "port 0"},
        {"192.168.1.20:65536", std::nullopt, "port past 65535"},
        {"192.168.1.20:555555", std::nullopt, "six port digits"},
        {"192.168.1.20:+5555", std::nullopt, "a signed port"},
        {"192.168.1.256:5555", std::nullopt, "an octet past 255"},
        {"192.168.1.2000:5555", std::nullopt, "four digits in an octet"},
        {"192.168.1:5555", std::nullopt, "three octets"},
        {"192.168.1.20.5:5555", std::nullopt, "five octets"},
        {"192.168..20:5555", std::nullopt, "an empty octet"},
        {"192.168.1.20:5555:5555", std::nullopt, "two ports"},
        {"0xc0.168.1.20:5555", std::nullopt, "a hex octet"},
        {"3232235796:5555", std::nullopt, "the address as one number"},
        {"", std::nullopt, "empty"},
        {std::string("192.168.1.20:5555\0", 18), std::nullopt, "a NUL after the port"},
    };
    // The reason is printed before the serial, because several serials differ by one character or
    // a blank that is easy to overlook in a failure message.
    for (const auto& c : cases) EXPECT_EQ(nameProbeAddress(c.serial), c.want) << c.why << ": " << c.serial;
}

} // namespace
