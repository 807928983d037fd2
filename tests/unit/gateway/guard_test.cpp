// The guard on plain request records, without sockets.
#include <gtest/gtest.h>

#include "gateway/guard.h"
#include "session_clock.h"

using namespace gateway;

namespace {

TEST_F(Guard, SessionCodeExpiresAfterEightHoursOnTheSteadyClock) {
    EXPECT_EQ(call(apiRequest("/v2/devices", kCode)).status, 299);
    now += std::chrono::hours(8) - std::chrono::seconds(1);
    EXPECT_EQ(call(apiRequest("/v2/devices", kCode)).status, 299) << "still valid one second before";
    now += std::chrono::seconds(1);
    Response res = call(apiRequest("/v2/devices", kCode));
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, "{\"error\":\"session required or expired\"}\n");
    EXPECT_EQ(passed, 2);
}

} // namespace
