#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/found.h"

using namespace discovery;

namespace {

TEST(AddFound, FirstRecordOwnsItsAddressLaterOnesFillAnEmptyName) {
    Results r;
    addFound(r, {"192.168.1.50:5555", "192.168.1.50", "", "connected", "device"});
    addFound(r, {"192.168.1.50:5555", "x", "TV", "port", ""});
    addFound(r, {"192.168.1.50:5555", "y", "Other", "mdns", ""});
    addFound(r, {"192.168.1.60:5555", "192.168.1.60", "", "port", ""});
    ASSERT_EQ(r.byAddr.size(), 2u);
    auto& a = *r.byAddr.find("192.168.1.50:5555")->second;
    EXPECT_EQ(a.IP, "192.168.1.50");
    EXPECT_EQ(a.Name, "TV");
    EXPECT_EQ(a.Source, "connected");
    EXPECT_EQ(a.State, "device");
    EXPECT_EQ(core::encodeJson(toJson(*r.byAddr.find("192.168.1.60:5555")->second)),
              R"({"addr":"192.168.1.60:5555","ip":"192.168.1.60","name":"","source":"port"})");
}

// Anyone may answer over mDNS, so no answer renames what another announced:
// each different name for an address is listed, each once, in a fixed order
// whichever came first.
TEST(AddFound, AnswersThatNameAnAddressDifferentlyAreAllListed) {
    const std::vector<found> records = {
        {"10.1.2.50:41234", "10.1.2.50", "EVIL-tv", "mdns", ""},
        {"10.1.2.50:41234", "10.1.2.50", "adb-tv50", "mdns", ""},
        {"10.1.2.50:41234", "10.1.2.50", "EVIL-tv", "mdns", ""},      // said again: still one
        {"10.1.2.50:41234", "10.1.2.50", "adb-tv50", "pairing", ""},  // the same name
        {"10.1.2.60:5555", "10.1.2.60", "", "port", ""},
        {"10.1.2.60:5555", "10.1.2.60", "adb-60", "mdns", ""},        // fills the probe's empty name
        {"10.1.2.60:5555", "10.1.2.60", "other-60", "mdns", ""},      // when first, the probe record owns the address
    };
    for (bool reversed : {false, true}) {
        Results r;
        if (reversed)
            for (auto it = records.rbegin(); it != records.rend(); ++it) addFound(r, *it);
        else
            for (const auto& f : records) addFound(r, f);
        std::vector<found> list;
        for (const auto& [addr, rec] : r.byAddr) list.push_back(*rec);
        std::sort(list.begin(), list.end(), listedBefore);
        std::vector<std::string> shown;
        for (const auto& f : list) shown.push_back(f.Addr + " " + f.Name + " " + f.Source);
        const std::vector<std::string> want = reversed
            ? std::vector<std::string>{"10.1.2.50:41234 EVIL-tv mdns", "10.1.2.50:41234 adb-tv50 pairing",
                                       "10.1.2.60:5555 adb-60 mdns", "10.1.2.60:5555 other-60 mdns"}
            : std::vector<std::string>{"10.1.2.50:41234 EVIL-tv mdns", "10.1.2.50:41234 adb-tv50 mdns",
                                       "10.1.2.60:5555 adb-60 port"};
        EXPECT_EQ(shown, want) << (reversed ? "last first" : "in order");
    }
}

} // namespace
