#include <gtest/gtest.h>

#include "core/handler.h"

using namespace core;

namespace {

TEST(BodyKeys, OnlyStringsCountAsTextAndOnlyNumbersAsNumbers) {
    Body b = Body::parse(R"({"s":"  x \u00a0","n":30.9,"i":5,"t":"30","b":true,"z":null})");
    EXPECT_EQ(bodyText(b, "s"), "x");
    EXPECT_EQ(bodyText(b, "n"), "");
    EXPECT_EQ(bodyText(b, "missing"), "");
    EXPECT_EQ(bodyNumber(b, "n"), 30.9);
    EXPECT_EQ(bodyNumber(b, "i"), 5.0);
    EXPECT_EQ(bodyNumber(b, "t"), std::nullopt);
    EXPECT_EQ(bodyNumber(b, "b"), std::nullopt);
    EXPECT_EQ(bodyNumber(b, "z"), std::nullopt);
}

} // namespace
