// Device handlers with a scripted runner in place of adb: limits, argument
// vectors and reply shapes, exactly.
#include <gtest/gtest.h>

#include "devices/device_list.h"
#include "support/scripted_adb.h"

using namespace devices;
using namespace testing_support;

namespace {

TEST(DeviceList, ErrorTextJoinsRunErrorAndOutput) {
    ScriptedAdb a;
    a.answers[{"devices", "-l"}] = failed("");
    auto r = call(handleDevices(a.runner()), "{}");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json, R"({"error":"exit status 1: ","hint":"other"})");
    a.answers[{"devices", "-l"}] = failed("  error: cannot connect to daemon\n", "timeout after 15s");
    r = call(handleDevices(a.runner()), "{}");
    EXPECT_EQ(r.json, R"({"error":"timeout after 15s: error: cannot connect to daemon","hint":"timeout"})");
    a.answers[{"devices", "-l"}] = {"List of devices attached\n\n", {}};
    r = call(handleDevices(a.runner()), "{}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json, R"({"devices":[]})");
    EXPECT_EQ(a.calls.back().limit, 15);
}

} // namespace
