// adb's track-devices frames, read as they come in pieces of any size.
#include <gtest/gtest.h>

#include <cstdio>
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

namespace {

// The stream's side as the watch sees it: what it was sent, and a page that
// may go.
struct Page : core::ReplyStream {
    std::vector<std::string> sent;
    bool gone = false;
    std::function<void()> goneFn;
    bool send(std::string bytes) override {
        if (gone) return false;
        sent.push_back(std::move(bytes));
        return true;
    }
    void onGone(std::function<void()> f) override { goneFn = std::move(f); }
};

// Plays the track-devices run: `play` gets its options, as the runner would.
core::Reply watchWith(std::function<adb::RunResult(const adb::RunOptions&)> play, adb::AdbRunner adb, Page& page) {
    auto handler = handleDeviceWatch(
        [play](core::Seconds, const std::vector<std::string>& args, const adb::RunOptions& options) {
            EXPECT_EQ(args, (std::vector<std::string>{"track-devices", "-l"}));
            return play(options);
        },
        adb);
    core::Reply reply = handler(core::Request{}, core::Body::object());
    if (reply.stream) reply.stream(page);
    return reply;
}

std::string frame(const std::string& list) {
    char length[8];
    std::snprintf(length, sizeof length, "%04zx", list.size());
    return length + list;
}

const adb::AdbRunner kNoList = [](core::Seconds, const std::vector<std::string>&) { return adb::RunResult{}; };

TEST(DeviceWatch, EachChangeOnceThenReopenAfterItsHour) {
    Page page;
    auto reply = watchWith(
        [](const adb::RunOptions& o) {
            EXPECT_TRUE(o.stop) << "a page that goes can stop the run";
            EXPECT_EQ(o.idleEvery, std::chrono::milliseconds(15000));
            o.onOutput("0000");
            o.onOutput(frame("tv:5555 device transport_id:1\n") + frame("tv:5555 device transport_id:1\n"));
            o.onOutput("0000");
            return adb::RunResult{"", core::makeError("timeout after 1h0m0s")};
        },
        kNoList, page);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.type, "text/event-stream; charset=utf-8");
    ASSERT_EQ(page.sent.size(), 4u);
    EXPECT_EQ(page.sent[0], "data: {\"devices\":[]}\n\n");
    EXPECT_NE(page.sent[1].find("\"state\":\"device\""), std::string::npos) << "the list sent twice is one event";
    EXPECT_EQ(page.sent[2], "data: {\"devices\":[]}\n\n");
    EXPECT_EQ(page.sent[3], "event: reopen\ndata: {\"reopen\":true}\n\n");
}

TEST(DeviceWatch, BetweenStatesTheListIsAskedForAndAPageThatWentEndsTheRun) {
    Page page;
    int asked = 0;
    adb::AdbRunner adb = [&](core::Seconds, const std::vector<std::string>& args) {
        EXPECT_EQ(args, (std::vector<std::string>{"devices", "-l"}));
        ++asked;
        return adb::RunResult{"List of devices attached\ntv:5555\tunauthorized transport_id:1\n\n", std::nullopt};
    };
    bool ended = false;
    watchWith(
        [&](const adb::RunOptions& o) {
            o.onOutput(frame("tv:5555 offline transport_id:1\n"));
            // A device between states: the list is looked at soon, not in 15 s.
            EXPECT_EQ(o.idleEvery, std::chrono::milliseconds(250));
            EXPECT_TRUE(o.idle());
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(o.idleEvery, std::chrono::milliseconds(15000)) << "settled: back to the keep-alive's pace";
            page.gone = true;
            ended = !o.onOutput("0000");
            return adb::RunResult{"", core::makeError("cancelled")};
        },
        adb, page);
    EXPECT_TRUE(ended) << "a page that went ends the run";
    ASSERT_EQ(page.sent.size(), 2u);
    EXPECT_NE(page.sent[0].find("\"state\":\"offline\""), std::string::npos);
    EXPECT_NE(page.sent[1].find("\"state\":\"unauthorized\""), std::string::npos);
}

TEST(DeviceWatch, AFifthPageIsBusyUntilOneEnds) {
    std::vector<std::function<void()>> running;
    auto handler = handleDeviceWatch(
        [](core::Seconds, const std::vector<std::string>&, const adb::RunOptions&) { return adb::RunResult{}; }, kNoList);
    std::vector<core::Reply> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(handler(core::Request{}, core::Body::object()));
        EXPECT_EQ(open.back().status, 200);
    }
    auto fifth = handler(core::Request{}, core::Body::object());
    EXPECT_EQ(fifth.status, 503);
    EXPECT_EQ(fifth.value, core::Json({{"error", "busy, try again"}}));
    open.pop_back();  // a stream that is over gives its place back
    EXPECT_EQ(handler(core::Request{}, core::Body::object()).status, 200);
}

} // namespace
