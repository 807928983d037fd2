#include <gtest/gtest.h>

#include "adb/names.h"
#include "host/flags.h"

using host::parseFlags;

TEST(Flags, ValuesInEveryForm) {
    struct Case { std::vector<std::string> args; long long port; std::string adb, origin; bool noBrowser; } cases[] = {
        {{}, 8766, "", "", false},
        {{"-port", "9000"}, 9000, "", "", false},
        {{"--port=9001"}, 9001, "", "", false},
        {{"-port=0x10"}, 16, "", "", false},
        {{"-adb", "C:\\x y\\adb.exe", "-origin=http://localhost:3000/"}, 8766, "C:\\x y\\adb.exe", "http://localhost:3000", false},
        {{"-origin", ""}, 8766, "", "", false},             // the empty text adds nothing
        {{"-no-browser"}, 8766, "", "", true},
        {{"-no-browser=false"}, 8766, "", "", false},
        {{"-no-browser", "false"}, 8766, "", "", true},   // "false" is not a flag: reading stops there
        {{"stop", "-port", "1"}, 8766, "", "", false},     // the first non-flag ends the flags
        {{"--", "-port", "1"}, 8766, "", "", false},
        {{"-port", "1"}, 1, "", "", false},
        {{"-port", "65535"}, 65535, "", "", false},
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

TEST(Flags, WhatFollowsTheFirstNonFlagIsNamedAsIgnored) {
    using Args = std::vector<std::string>;
    struct Case { Args args; Args ignored; long long port; } cases[] = {
        {{"extra", "-port", "23818", "-no-browser"}, {"extra", "-port", "23818", "-no-browser"}, 8766},
        {{"-port", "9000", "x y", "-adb"}, {"x y", "-adb"}, 9000},
        {{"-no-browser", "false"}, {"false"}, 8766},
        {{"--", "-port", "1"}, {"-port", "1"}, 8766},  // "--" itself is the end mark, not an argument
        {{"-port", "9000", "--"}, {}, 9000},
        {{"-"}, {"-"}, 8766},
        {{"-port", "9000"}, {}, 9000},
        {{}, {}, 8766},
    };
    for (const auto& c : cases) {
        auto r = parseFlags("kpc", c.args);
        ASSERT_FALSE(r.exitStatus) << r.message;
        EXPECT_EQ(r.options.ignored, c.ignored) << testing::PrintToString(c.args);
        EXPECT_EQ(r.options.port, c.port);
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
        {{"-port", "0"}, "invalid value \"0\" for flag -port: a port from 1 to 65535"},
        {{"-port=70000"}, "invalid value \"70000\" for flag -port: a port from 1 to 65535"},
        {{"-port", "-5"}, "invalid value \"-5\" for flag -port: a port from 1 to 65535"},
        {{"-origin", "/"}, "invalid value \"/\" for flag -origin: not an origin "
                           "(http:// or https://, a host, an optional port, nothing after it)"},
        {{"-origin", "null"}, "invalid value \"null\" for flag -origin: not an origin "
                              "(http:// or https://, a host, an optional port, nothing after it)"},
    };
    for (const auto& c : cases) {
        auto r = parseFlags("kpc", c.args);
        ASSERT_EQ(r.exitStatus, 2) << c.firstLine;
        EXPECT_EQ(r.message.substr(0, r.message.find('\n')), c.firstLine);
        EXPECT_NE(r.message.find("Usage of kpc:"), std::string::npos);
    }
}

TEST(Flags, VersionGoesToStandardOutputWithStatus0) {
    for (std::vector<std::string> args : {std::vector<std::string>{"-version"}, {"--version", "-port", "70000"}}) {
        auto r = parseFlags("kpc", args);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.output, "Korvane Pro Connector 1.3.0\n");
        EXPECT_EQ(r.message, "");
    }
    EXPECT_FALSE(parseFlags("kpc", {"-version=false"}).exitStatus);
}

TEST(Flags, OriginIsCheckedAndWrittenAsBrowsersSendIt) {
    struct Case { std::string value; std::optional<std::string> origin; } cases[] = {
        {"http://localhost:3000", "http://localhost:3000"},
        {"http://localhost:3000/", "http://localhost:3000"},
        {"http://localhost:3000//", "http://localhost:3000"},
        {"https://Korvane.Example", "https://korvane.example"},
        {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:80", "http://localhost"},        // browsers leave the default port out
        {"https://x.example:443/", "https://x.example"},
        {"http://x.example:443", "http://x.example:443"},
        {"http://[::1]:3000", "http://[::1]:3000"},
        {"http://my-box.lan:03000", "http://my-box.lan:3000"},
        {"/", std::nullopt},
        {"null", std::nullopt},
        {"localhost:3000", std::nullopt},
        {"ftp://localhost", std::nullopt},
        {"http://", std::nullopt},
        {"http://:3000", std::nullopt},
        {"http://localhost:3000/page", std::nullopt},
        {"http://localhost:3000/?a=1", std::nullopt},
        {"http://localhost#top", std::nullopt},
        {"http://user@localhost", std::nullopt},
        {"http://user:pw@localhost:3000", std::nullopt},
        {"http://localhost:", std::nullopt},
        {"http://localhost:0", std::nullopt},
        {"http://localhost:65536", std::nullopt},
        {"http://local host", std::nullopt},
        {"http://-bad.example", std::nullopt},
        {"http://a..b", std::nullopt},
        {"http://[::1", std::nullopt},
        {"http://[zz::1]", std::nullopt},
        {" http://localhost", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(host::originFromFlag(c.value), c.origin) << c.value;
}

TEST(Flags, HelpEndsWithStatus0) {
    for (std::string h : {"-h", "-help", "--h", "--help"}) {
        auto r = parseFlags("kpc", {h});
        EXPECT_EQ(r.exitStatus, 0) << h;
        EXPECT_EQ(r.message, host::usageText("kpc"));
    }
}

TEST(Flags, UsageListsFlagsInNameOrderWithThePortDefault) {
    // The platform's own file name: the Windows build names adb.exe.
    const std::string adb = adb::toolNames().exe;
    EXPECT_EQ(host::usageText("kpc"),
              "Usage of kpc:\n"
              "  -adb string\n    \tścieżka do " + adb + " (opcjonalnie) / path to " + adb + " (optional)\n"
              "  -no-browser\n    \tnie otwieraj przeglądarki / do not open the browser\n"
              "  -origin string\n    \tdodatkowa dozwolona strona, np. http://localhost:3000 / "
              "one more allowed page, e.g. http://localhost:3000\n"
              "  -port int\n    \tport API (tylko 127.0.0.1) / API port (127.0.0.1 only) (default 8766)\n"
              "  -version\n    \tpokaż wersję i zakończ / print the version and exit\n");
}
