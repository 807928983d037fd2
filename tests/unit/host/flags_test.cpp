#include <gtest/gtest.h>

#include "host/flags.h"

using host::parseFlags;

TEST(Flags, ValuesInEveryForm) {
    struct Case { std::vector<std::string> args; long long port; std::string adb, origin; bool noBrowser; } cases[] = {
        {{}, 8766, "", "", false},
        {{"-port", "9000"}, 9000, "", "", false},
        {{"--port=9001"}, 9001, "", "", false},
        {{"-port=0x10"}, 16, "", "", false},
        {{"-adb", "C:\\x y\\adb.exe", "-origin=http://localhost:3000/"}, 8766, "C:\\x y\\adb.exe", "http://localhost:3000/", false},
        {{"-no-browser"}, 8766, "", "", true},
        {{"-no-browser=false"}, 8766, "", "", false},
        {{"-no-browser", "false"}, 8766, "", "", true},   // "false" is not a flag: reading stops there
        {{"stop", "-port", "1"}, 8766, "", "", false},     // the first non-flag ends the flags
        {{"--", "-port", "1"}, 8766, "", "", false},
        {{"-port", "-5"}, -5, "", "", false},               // the range is not tested here
        {{"-"}, 8766, "", "", false},                       // a lone dash is not a flag
    };
    for (const auto& c : cases) {
        auto r = parseFlags("kpc", c.args);
        ASSERT_FALSE(r.exitStatus) << r.message;
        EXPECT_EQ(r.options.port, c.port);
        EXPECT_EQ(r.options.adb, c.adb);
        EXPECT_EQ(r.options.origin, c.origin);
        EXPECT_EQ(r.options.noBrowser, c.noBrowser);
    }
}

TEST(Flags, ErrorsEndWithStatus2AndTheUsage) {
    struct Case { std::vector<std::string> args; std::string firstLine; } cases[] = {
        {{"-bogus"}, "flag provided but not defined: -bogus"},
        {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error"},
        {{"-port=99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -port: value out of range"},
        {{"-port"}, "flag needs an argument: -port"},
        {{"-no-browser=yes"}, "invalid boolean value \"yes\" for -no-browser: parse error"},
        {{"---port=1"}, "bad flag syntax: ---port=1"},
        {{"-=x"}, "bad flag syntax: -=x"},
    };
    for (const auto& c : cases) {
        auto r = parseFlags("kpc", c.args);
        ASSERT_EQ(r.exitStatus, 2) << c.firstLine;
        EXPECT_EQ(r.message.substr(0, r.message.find('\n')), c.firstLine);
        EXPECT_NE(r.message.find("Usage of kpc:"), std::string::npos);
    }
}

TEST(Flags, HelpEndsWithStatus0) {
    for (std::string h : {"-h", "-help", "--h", "--help"}) {
        auto r = parseFlags("kpc", {h});
        EXPECT_EQ(r.exitStatus, 0) << h;
        EXPECT_EQ(r.message, host::usageText("kpc"));
    }
}

TEST(Flags, UsageListsFlagsInNameOrderWithThePortDefault) {
    EXPECT_EQ(host::usageText("kpc"),
              "Usage of kpc:\n"
              "  -adb string\n    \tścieżka do adb.exe (opcjonalnie)\n"
              "  -no-browser\n    \tnie otwieraj przeglądarki\n"
              "  -origin string\n    \tdodatkowa dozwolona strona, np. http://localhost:3000\n"
              "  -port int\n    \tport API (tylko 127.0.0.1) (default 8766)\n");
}
