// The session code on plain request records, without sockets.
#include <gtest/gtest.h>

#include "core/text.h"
#include "gateway/session.h"

using namespace gateway;

const std::string kCode = "0123456789abcdef0123456789abcdef";

namespace {

TEST(ValidSession, ComparesWholeCodesByteForByte) {
    auto now = SteadyClock::now();
    SessionCode s{kCode, now + kSessionValidity};
    struct Case { std::string presented; bool ok; } cases[] = {
        {kCode, true},
        {"0123456789ABCDEF0123456789ABCDEF", false},
        {kCode.substr(0, 31), false},
        {kCode + "0", false},
        {"", false},
        {"1123456789abcdef0123456789abcdef", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validSession(s, c.presented, now), c.ok) << c.presented;
    EXPECT_FALSE(validSession(SessionCode{"", now + kSessionValidity}, "", now)) << "no code yet";
}

TEST(CreateSession, ThirtyTwoLowercaseHexDigits) {
    auto now = SteadyClock::now();
    auto a = createSession(now), b = createSession(now);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->code.size(), 32u);
    EXPECT_EQ(a->code.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a->code, b->code);
    EXPECT_EQ(a->expiry, now + std::chrono::hours(8));
    EXPECT_EQ(core::hexText(std::string_view("\x00\x0f\xf0\xff" "A", 5)), "000ff0ff41");
}

} // namespace
