#include <gtest/gtest.h>

#include "core/path.h"

using namespace core;

TEST(CleanPath, SlashForm) {
    struct Case { const char* in; const char* want; } cases[] = {
        {"", "."}, {"/", "/"}, {"//v1/hello", "/v1/hello"}, {"/v1/./hello", "/v1/hello"},
        {"/v1/../v2/x", "/v2/x"}, {"/..", "/"}, {"a/../..", ".."}, {"a//b/", "a/b"},
        {"./.korvane-pro", ".korvane-pro"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(CleanPath, BackslashFormKeepsTheDrive) {
    EXPECT_EQ(cleanPath("C:/Users//Łukasz\\AppData\\.\\Local", '\\'), "C:\\Users\\Łukasz\\AppData\\Local");
    EXPECT_EQ(cleanPath("C:\\..", '\\'), "C:\\");
}

TEST(JoinPath, DropsEmptyPartsAndCleans) {
    EXPECT_EQ(joinPath({"/home/u/", "", "platform-tools", "adb"}, '/'), "/home/u/platform-tools/adb");
    EXPECT_EQ(joinPath({"sdk/../other", "platform-tools"}, '/'), "other/platform-tools");
}
