#include <gtest/gtest.h>

#include "discovery/found.h"

using namespace discovery;

namespace {

TEST(AddFound, FirstRecordOwnsItsAddressLaterOnesFillAnEmptyName) {
    Results r;
    addFound(r, {"192.168.1.50:5555", "192.168.1.50", "", "connected", "device"});
    addFound(r, {"192.168.1.50:5555", "x", "TV", "port", ""});
    addFound(r, {"192.168.1.50:5555", "y", "Other", "mdns", ""});
    addFound(r, {"192.168.1.60:5555", "192.168.1.60", "", "port", ""});
    auto& a = *r.byAddr["192.168.1.50:5555"];
    EXPECT_EQ(a.IP, "192.168.1.50");
    EXPECT_EQ(a.Name, "TV");
    EXPECT_EQ(a.Source, "connected");
    EXPECT_EQ(a.State, "device");
    EXPECT_EQ(core::encodeJson(toJson(*r.byAddr["192.168.1.60:5555"])),
              R"({"addr":"192.168.1.60:5555","ip":"192.168.1.60","name":"","source":"port"})");
}

} // namespace
