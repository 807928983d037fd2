#include <gtest/gtest.h>

#include "core/duration.h"

using namespace core;

TEST(DurationText, GoForm) {
    struct Case { long long s; const char* want; } cases[] = {
        {0, "0s"}, {4, "4s"}, {15, "15s"}, {59, "59s"}, {60, "1m0s"}, {90, "1m30s"},
        {120, "2m0s"}, {3599, "59m59s"}, {3600, "1h0m0s"}, {3661, "1h1m1s"},
    };
    for (const auto& c : cases) EXPECT_EQ(durationText(Seconds(c.s)), c.want) << c.s;
}
