#include <gtest/gtest.h>

#include "devices/patterns.h"

using namespace devices;

TEST(NormAddr, Table) {
    std::string hundred(100, 'a'), hundredOne(101, 'a');
    struct Case { std::string in, out; bool ok; } cases[] = {
        {"192.168.1.20", "192.168.1.20:5555", true},
        {"  192.168.1.20:37000 \t", "192.168.1.20:37000", true},
        {"tv.local", "tv.local:5555", true},
        {"[fe80::1]", "[fe80::1]:5555", true},
        {"[fe80::1]:5555", "[fe80::1]:5555", true},
        {"fe80::1", "fe80::1", true},
        {"[fe80::1", "[fe80::1", true},
        {"[fe80::1%25wlan0]", "[fe80::1%25wlan0]:5555", true},
        {"", "", false},
        {" \xC2\xA0 ", "", false},
        {"tv_box", "", false},
        {"192.168.1.20 5555", "", false},
        {"192.168.1.20\n", "192.168.1.20:5555", true},  // trimmed first
        {"a;b", "", false},
        {hundred, hundred + ":5555", true},
        {hundredOne, "", false},
    };
    for (const auto& c : cases) {
        auto [out, ok] = normAddr(c.in);
        EXPECT_EQ(ok, c.ok) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Patterns, WholeTextOnly) {
    struct Case { const boost::regex& re; std::string text; bool ok; } cases[] = {
        {serialPattern(), "emulator-5554", true},
        {serialPattern(), "adb-x._adb-tls-connect._tcp", true},
        {serialPattern(), "[fe80::1%wlan0]:5555", true},
        {serialPattern(), std::string(128, 'x'), true},
        {serialPattern(), std::string(129, 'x'), false},
        {serialPattern(), "a b", false},
        {serialPattern(), "abc\n", false},
        {serialPattern(), "x;reboot", false},
        {serialPattern(), "", false},
        {addrPattern(), "a_b", false},
        {pairCodePattern(), "123456", true},
        {pairCodePattern(), "12345", false},
        {pairCodePattern(), "1234567", false},
        {pairCodePattern(), "12345a", false},
        {pairCodePattern(), "123456\n", false},
        {pairCodePattern(), "١٢٣٤٥٦", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wholeMatch(c.re, c.text), c.ok) << c.text;
}

