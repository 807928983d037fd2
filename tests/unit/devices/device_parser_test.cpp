#include <gtest/gtest.h>

#include "devices/device_list.h"

using devices::parseDevices;

namespace {

std::string info(const devices::device& d) {
    std::string s;
    for (const auto& [k, v] : d.Info) s += k + "=" + v + ";";
    return s;
}

TEST(ParseDevices, RealListings) {
    struct Case { std::string line, serial, state, info; bool wifi; const char* why; } cases[] = {
        {"UYT5T18414003349       device usb:1114112X product:ALP-AL00 model:ALP_AL00 device:HWALP transport_id:23",
         "UYT5T18414003349", "device", "device=HWALP;model=ALP_AL00;product=ALP-AL00;transport_id=23;usb=1114112X;", false, "USB"},
        {"192.168.1.20:5555      device product:sabrina model:Chromecast device:sabrina transport_id:3",
         "192.168.1.20:5555", "device", "device=sabrina;model=Chromecast;product=sabrina;transport_id=3;", true, "network"},
        {"adb-fc29a614-i3szUK._adb-tls-connect._tcp device product:PongEEA model:A065 device:Pong transport_id:74",
         "adb-fc29a614-i3szUK._adb-tls-connect._tcp", "device", "device=Pong;model=A065;product=PongEEA;transport_id=74;", true, "mDNS serial"},
        {"emulator-5554\toffline", "emulator-5554", "offline", "", false, "emulator"},
        {"[fe80::1%wlan0]:5555 unauthorized", "[fe80::1%wlan0]:5555", "unauthorized", "", true, "bracketed IPv6"},
        {" GS101200400611        device 3-1", "GS101200400611", "device", "", false, "leading blank, devpath without key"},
        {"eb9f484b\tno permissions (missing udev rules? user is in the plugdev group); see [http://developer.android.com/tools/device.html]",
         "eb9f484b", "no", "[http=//developer.android.com/tools/device.html];", false, "state of several words"},
        {"x device name:x:y k: :x plain k2:1 k2:2", "x", "device", "k=;k2=2;name=x:y;", false, "detail fields"},
        {"a\xC2\xA0" "device", "a", "device", "", false, "no-break space separates fields"},
    };
    for (const auto& c : cases) {
        auto list = parseDevices("List of devices attached\n" + c.line + "\n\n");
        ASSERT_EQ(list.size(), 1u) << c.why;
        EXPECT_EQ(list[0].Serial, c.serial) << c.why;
        EXPECT_EQ(list[0].State, c.state) << c.why;
        EXPECT_EQ(info(list[0]), c.info) << c.why;
        EXPECT_EQ(list[0].Wifi, c.wifi) << c.why;
    }
}

TEST(ParseDevices, LinesThatAreNoDevice) {
    struct Case { std::string text; const char* why; } cases[] = {
        {"", "nothing"},
        {"List of devices attached\n\n", "heading only"},
        {"* daemon not running; starting now at tcp:5037\n* daemon started successfully\nList of devices attached\n", "notices"},
        {"adb server version (40) doesn't match this client (41); killing...\nList of devices attached\n", "version notice"},
        {"lonely\n", "a single field"},
        {"List of devices attached trailing words\n", "heading with more words"},
    };
    for (const auto& c : cases) EXPECT_TRUE(parseDevices(c.text).empty()) << c.why;
}

TEST(ParseDevices, OrderKeptAndCarriageReturnsDropped) {
    auto list = parseDevices("List of devices attached\r\nA device usb:1-1 model:Pixel_7\r\n"
                             "192.168.1.20:5555 device\r\nsome List of devices x\r\n\r\n");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Serial, "A");
    EXPECT_EQ(info(list[0]), "model=Pixel_7;usb=1-1;");
    EXPECT_FALSE(list[0].Wifi);
    EXPECT_EQ(list[1].Serial, "192.168.1.20:5555");
    EXPECT_EQ(list[1].State, "device");
    EXPECT_TRUE(list[1].Wifi);
    EXPECT_EQ(list[2].Serial, "some") << "the heading words further on are an ordinary line";
}

TEST(DeviceJson, FourKeysInOrderInfoNeverNull) {
    devices::device d{"s", "device", {}, false};
    EXPECT_EQ(core::encodeJson(devices::toJson(d)), R"({"serial":"s","state":"device","info":{},"wifi":false})");
    d.Info = {{"model", "TV"}, {"device", "x"}};
    EXPECT_EQ(core::encodeJson(devices::toJson(d)),
              R"({"serial":"s","state":"device","info":{"device":"x","model":"TV"},"wifi":false})");
}

} // namespace
