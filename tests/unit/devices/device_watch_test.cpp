// adb's track-devices frames, read as they come in pieces of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/device_watch.h"

using namespace devices;

namespace {

const std::string kTwo =
    "002e127.0.0.1:27001        offline transport_id:1\n"
    "005f127.0.0.1:27001        device product:korvane_tv model:TV_Box_4K device:korvane transport_id:1\n"
    "0000";

std::vector<std::string> listsIn(const std::vector<std::string>& pieces, bool* broken = nullptr) {
    TrackFrames frames;
    std::vector<std::string> lists;
    for (const auto& p : pieces) {
        frames.add(p);
        while (auto list = frames.next()) lists.push_back(*list);
    }
    if (broken) *broken = frames.broken();
    return lists;
}

TEST(TrackFrames, ListsWhateverTheirPiecesAre) {
    const std::vector<std::string> want{"127.0.0.1:27001        offline transport_id:1\n",
                                        "127.0.0.1:27001        device product:korvane_tv model:TV_Box_4K "
                                        "device:korvane transport_id:1\n",
                                        ""};
    EXPECT_EQ(listsIn({kTwo}), want) << "all at once";
    std::vector<std::string> bytes;
    for (char c : kTwo) bytes.push_back(std::string(1, c));
    EXPECT_EQ(listsIn(bytes), want) << "a byte at a time";
    EXPECT_EQ(listsIn({kTwo.substr(0, 2), kTwo.substr(2, 50), kTwo.substr(52)}), want) << "split in the length and the list";
    EXPECT_EQ(listsIn({"0000"}), std::vector<std::string>{""}) << "no device";
    EXPECT_TRUE(listsIn({"002e127.0.0.1"}).empty()) << "a list not yet whole";
}

TEST(TrackFrames, ALengthThatIsNotHexEndsTheReading) {
    bool broken = false;
    auto lists = listsIn({"0000", "* daemon started successfully\n", "0000"}, &broken);
    EXPECT_EQ(lists, std::vector<std::string>{""});
    EXPECT_TRUE(broken);
    EXPECT_EQ(listsIn({"00G0"}, &broken).size(), 0u);
    EXPECT_TRUE(broken);
    listsIn({"00FF", std::string(255, 'a')}, &broken);
    EXPECT_FALSE(broken) << "upper-case hex is hex";
}

TEST(DevicesEvent, TheDeviceListsObjectAsOneEvent) {
    EXPECT_EQ(devicesEvent(""), "data: {\"devices\":[]}\n\n");
    EXPECT_EQ(devicesEvent("192.168.1.20:5555      unauthorized transport_id:2\n"),
              "data: {\"devices\":[{\"serial\":\"192.168.1.20:5555\",\"state\":\"unauthorized\","
              "\"info\":{\"transport_id\":\"2\"},\"wifi\":true}]}\n\n");
}

} // namespace
