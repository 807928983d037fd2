// Device handlers with a scripted runner in place of adb: limits, argument
// vectors and reply shapes, exactly.
#include <gtest/gtest.h>

#include <functional>

#include "devices/mdns_list.h"
#include "devices/reboot.h"
#include "devices/release.h"
#include "devices/shell.h"
#include "support/scripted_adb.h"

using namespace devices;
using namespace testing_support;

namespace {

TEST(ShellLimit, FromTheTimeoutNumber) {
    struct Case { std::optional<double> t; long long want; } cases[] = {
        {30, 30}, {30.9, 30}, {3600, 3600}, {3600.5, 120}, {0, 120}, {-5, 120}, {std::nullopt, 120}, {0.5, 0}, {1, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(shellLimit(c.t).count(), c.want) << c.t.value_or(-1);
}

TEST(ShellHandler, TimeoutKeyReachesTheRun) {
    struct Case { std::string timeout; long long want; } cases[] = {
        {"30.9", 30}, {"\"30\"", 120}, {"true", 120}, {"null", 120}, {"0.5", 0},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        call(handleShell(a.runner(), std::make_shared<LinkEvents>()), R"({"serial":"s1","cmd":"ls","timeout":)" + c.timeout + "}");
        ASSERT_EQ(a.calls.size(), 1u);
        EXPECT_EQ(a.calls[0].limit, c.want) << c.timeout;
        EXPECT_EQ(a.calls[0].args, (std::vector<std::string>{"-s", "s1", "shell", "ls"}));
    }
}

TEST(ShellHandler, BadRequestsRunNothingAndSayNothing) {
    std::string longest(kMaxCommandBytes, 'x');
    struct Case { std::string body; bool ok; } cases[] = {
        {R"({"serial":"s","cmd":"  )" + longest + R"(  "})", true},
        {R"({"serial":"s","cmd":")" + longest + R"(x"})", false},
        {R"({"serial":"s","cmd":" \t "})", false},
        {R"({"serial":"s"})", false},
        {R"({"serial":"a b","cmd":"ls"})", false},
        {R"({"serial":5,"cmd":"ls"})", false},
        {R"({"cmd":"ls"})", false},
        {R"({"serial":"s1","cmd":"echo safe\u0000; echo INJECT"})", false},  // a NUL would cut the command
        {R"({"serial":"s1","cmd":"\u0000"})", false},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        auto r = call(handleShell(a.runner(), std::make_shared<LinkEvents>()), c.body);
        if (c.ok) {
            EXPECT_EQ(r.status, 200);
            ASSERT_EQ(a.calls.size(), 1u);
            EXPECT_EQ(a.calls[0].args[3], longest) << "trimmed, whole";
        } else {
            EXPECT_EQ(r.status, 400) << c.body.substr(0, 60);
            EXPECT_EQ(r.json, R"({"error":"bad request"})");
            EXPECT_TRUE(a.calls.empty());
            EXPECT_EQ(r.console, "");
        }
    }
}

TEST(ShellHandler, ConsoleLineCutsAt90Bytes) {
    std::string c90(90, 'a');
    std::string c91 = std::string(89, 'a') + "ż";  // the two-byte letter straddles byte 90
    EXPECT_EQ(shownCommand(c90), c90);
    EXPECT_EQ(shownCommand(c91), std::string(89, 'a') + "\xC5" "…");
    ScriptedAdb a;
    auto r = call(handleShell(a.runner(), std::make_shared<LinkEvents>()), R"({"serial":"tv","cmd":")" + c91 + R"("})");
    EXPECT_EQ(r.console.substr(11), "tv $ " + std::string(89, 'a') + "\xC5" "…\n");
    EXPECT_EQ(a.calls[0].args[3], c91) << "adb gets the whole command";
}

// The page chooses the command: its controls reach the console as escapes,
// and adb and the reply get it exactly.
TEST(ShellHandler, ConsoleLineCannotBeForged) {
    std::string cmd = "true\r\n[12:00:00] Kod sesji / Session code: 0000\x1b[31m FAKE";
    ScriptedAdb a;
    a.answers[{"-s", "tv", "shell", cmd}] = {cmd, {}};  // the device echoes it
    auto r = call(handleShell(a.runner(), std::make_shared<LinkEvents>()), nlohmann::json{{"serial", "tv"}, {"cmd", cmd}}.dump());
    EXPECT_EQ(r.console.substr(11), "tv $ true\\r\\n[12:00:00] Kod sesji / Session code: 0000\\x1b[31m FAKE\n");
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].args[3], cmd);
    EXPECT_EQ(r.json, R"({"out":"true\r\n[12:00:00] Kod sesji / Session code: 0000\u001b[31m FAKE"})");
}

// Bidi controls, separators and zero-width characters in the page's command
// would make the line read other than it runs: they show as escapes.
TEST(ShellHandler, ConsoleLineShowsInvisibleCharacters) {
    std::string cmd = "rm -rf /sdcard/\xE2\x80\xAE" "txt.gpj\xE2\x80\xAC\xE2\x81\xA7" "a\xE2\x81\xA9\xE2\x80\x8B"
                      "\xE2\x80\x8E\xD8\x9C\xE2\x80\xA9\xEF\xBB\xBF\xC2\xAD ż";
    ScriptedAdb a;
    auto r = call(handleShell(a.runner(), std::make_shared<LinkEvents>()), nlohmann::json{{"serial", "tv"}, {"cmd", cmd}}.dump());
    EXPECT_EQ(r.console.substr(11),
              "tv $ rm -rf /sdcard/\\u202etxt.gpj\\u202c\\u2067a\\u2069\\u200b\\u200e\\u061c\\u2029\\ufeff\\u00ad ż\n");
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].args[3], cmd) << "adb gets the command exactly";
}

TEST(ShellHandler, RepliesAndTheLostTest) {
    struct Case { adb::RunResult run; std::string state; int status; std::string json; const char* why; } cases[] = {
        {{"a\n\nb\n", {}}, "", 200, R"({"out":"a\n\nb\n"})", "success keeps blank lines"},
        {failed("sh: foo: not found\n", "exit status 127"), "", 200,
         R"({"error":"exit status 127","hint":"other","out":"sh: foo: not found\n"})", "the shell's own not found"},
        {failed("error: device 'tv' not found\n"), "", 502,
         R"({"error":"exit status 1","hint":"not-found","lost":true,"out":"error: device 'tv' not found\n","state":""})", "device not found"},
        {failed("error: device OFFLINE"), "offline", 502,
         R"({"error":"exit status 1","hint":"offline","lost":true,"out":"error: device OFFLINE","state":"offline"})", "offline in capitals"},
        {failed("file closed by peer\n"), "", 502,
         R"({"error":"exit status 1","hint":"offline","lost":true,"out":"file closed by peer\n","state":""})", "closed anywhere"},
        {failed("error: no devices/emulators found"), "", 502,
         R"({"error":"exit status 1","hint":"not-found","lost":true,"out":"error: no devices/emulators found","state":""})", "no devices"},
        {failed("adb: device unauthorized.\n"), "unauthorized", 502,
         R"({"error":"exit status 1","hint":"unauthorized","lost":true,"out":"adb: device unauthorized.\n",)"
         R"("state":"unauthorized"})", "unauthorized is told apart"},
        {failed("error: failed to authenticate to tv\n"), "unauthorized", 502,
         R"({"error":"exit status 1","hint":"unauthorized","lost":true,"out":"error: failed to authenticate to tv\n",)"
         R"("state":"unauthorized"})", "the key not yet accepted"},
        {failed("error: no such device 'tv'\n"), "", 502,
         R"({"error":"exit status 1","hint":"not-found","lost":true,"out":"error: no such device 'tv'\n","state":""})",
         "no such device"},
        {failed("partial", "timeout after 2s"), "", 200, R"({"error":"timeout after 2s","hint":"timeout","out":"partial"})", "deadline"},
        {failed("", "exit status 1"), "", 200, R"({"error":"exit status 1","hint":"other","out":""})", "error text is not tested"},
        {{"device offline", {}}, "", 200, R"({"out":"device offline"})", "a success is never lost"},
        {failed("cat: /missing-closed: No such file or directory\n"), "device", 200,
         R"({"error":"exit status 1","hint":"other","out":"cat: /missing-closed: No such file or directory\n"})",
         "the command's own words while the device stays listed"},
        {failed("error: closed\n", "timeout after 5s"), "device", 200,
         R"({"error":"timeout after 5s","hint":"timeout","out":"error: closed\n"})", "a limit's hint stays"},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        a.answers[{"-s", "tv", "shell", "x"}] = c.run;
        a.answers[{"devices", "-l"}] = {"List of devices attached\ntv " + (c.state.empty() ? "x" : c.state) +
                                            "\nother device\n", {}};
        if (c.state.empty()) a.answers[{"devices", "-l"}] = {"List of devices attached\n", {}};
        auto r = call(handleShell(a.runner(), std::make_shared<LinkEvents>()), R"({"serial":" tv ","cmd":" x\n"})");
        EXPECT_EQ(r.status, c.status) << c.why;
        EXPECT_EQ(r.json, c.json) << c.why;
    }
}

TEST(OtherRoutes, LimitsArgumentsAndDroppedErrors) {
    ScriptedAdb a;
    a.answers[{"-s", "tv:5555", "reboot"}] = failed("  rebooting  \n");
    a.answers[{"mdns", "services"}] = failed("adb: unknown command mdns\n");
    a.answers[{"kill-server"}] = failed("cannot connect to daemon\n");
    auto rb = call(handleReboot(a.runner()), R"({"serial":"tv:5555"})");
    EXPECT_EQ(rb.json, R"({"out":"rebooting"})");
    EXPECT_TRUE(rb.console.ends_with("] Restart tv:5555\n"));
    EXPECT_EQ(rb.console.find("Nie zrestartowano"), std::string::npos);
    auto m = call(handleMdns(a.runner()), "{}");
    EXPECT_EQ(m.json, R"({"error":"exit status 1","hint":"adb-too-old","out":"adb: unknown command mdns\n"})");
    EXPECT_EQ(m.console, "");
    auto rel = call(handleRelease(a.runner(), std::make_shared<LinkEvents>()), "{}");
    EXPECT_EQ(rel.json, R"({"out":"cannot connect to daemon"})");
    EXPECT_TRUE(rel.console.ends_with(
        "] Zatrzymano serwer ADB – telefon na kablu jest wolny / ADB server stopped – USB phone released\n"));
    std::vector<long long> limits;
    for (const auto& c : a.calls) limits.push_back(c.limit);
    EXPECT_EQ(limits, (std::vector<long long>{20, 10, 15}));

    ScriptedAdb b;
    EXPECT_EQ(call(handleReboot(b.runner()), R"({"serial":"x;y"})").json, R"({"error":"bad serial"})");
    EXPECT_TRUE(b.calls.empty());
}

// The reboot's error stays dropped; adb's words about the device give a hint.
TEST(Reboot, HintOnlyWhenTheDeviceNeverGotIt) {
    struct Case { adb::RunResult run; std::string json; const char* why; } cases[] = {
        {failed("error: device '192.168.1.20:5555' not found\n"),
         R"({"hint":"not-found","out":"error: device '192.168.1.20:5555' not found"})", "missing"},
        {failed("adb: device unauthorized.\n"), R"({"hint":"unauthorized","out":"adb: device unauthorized."})", "prompt"},
        {failed("error: device offline\n"), R"({"hint":"offline","out":"error: device offline"})", "offline"},
        {failed("error: closed\n"), R"({"out":"error: closed"})", "the reboot closed the link"},
        {failed("", "timeout after 20s"), R"({"hint":"timeout","out":""})", "a reboot whose run passed its limit"},
        {failed("error: device still authorizing\n"), R"({"hint":"unauthorized","out":"error: device still authorizing"})",
         "the prompt is on the screen"},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        a.answers[{"-s", "192.168.1.20:5555", "reboot"}] = c.run;
        auto r = call(handleReboot(a.runner()), R"({"serial":"192.168.1.20:5555"})");
        EXPECT_EQ(r.status, 200) << c.why;
        EXPECT_EQ(r.json, c.json) << c.why;
        bool late = c.json.find("timeout") != std::string::npos;
        bool hinted = c.json.find("hint") != std::string::npos && !late;
        EXPECT_EQ(r.console.find("] Nie zrestartowano 192.168.1.20:5555 (") != std::string::npos, hinted) << r.console;
        EXPECT_EQ(r.console.find("] Restart 192.168.1.20:5555: adb nie odpowiedział na czas (timeout) / adb did not "
                                 "answer in time\n") != std::string::npos,
                  late)
            << r.console;
        EXPECT_NE(r.console.find("] Restart 192.168.1.20:5555\n"), std::string::npos) << c.why;
    }
}

// A disconnect or a server stop during a shell ends its run as if it had
// succeeded (adb 29 prints nothing and ends with 0): the shell says so.
TEST(ShellHandler, ARunCutOffByADisconnectOrAServerStopSaysSo) {
    struct Case {
        std::string why;
        std::string serial;
        std::function<void(LinkEvents&)> during;
        std::string listAfter;
        int status;
        std::string json;
        size_t runs;
    } cases[] = {
        {"disconnected, gone from the list", "10.0.0.5:5555", [](LinkEvents& l) { auto held = l.disconnecting("10.0.0.5"); },
         "List of devices attached\n", 502,
         R"({"error":"cut off: the device was disconnected while the command ran","hint":"not-found","lost":true,)"
         R"("out":"started\n","state":""})", 2},
        {"disconnected, listed offline", "10.0.0.5:5555", [](LinkEvents& l) { auto held = l.disconnecting("10.0.0.5:5555"); },
         "List of devices attached\n10.0.0.5:5555 offline\n", 502,
         R"({"error":"cut off: the device was disconnected while the command ran","hint":"offline","lost":true,)"
         R"("out":"started\n","state":"offline"})", 2},
        {"a disconnect that did not take", "10.0.0.5:5555", [](LinkEvents& l) { auto held = l.disconnecting("10.0.0.5:5555"); },
         "List of devices attached\n10.0.0.5:5555 device\n", 200, R"({"out":"started\n"})", 2},
        {"another device disconnected", "10.0.0.5:5555", [](LinkEvents& l) { auto held = l.disconnecting("10.0.0.6:5555"); },
         "", 200, R"({"out":"started\n"})", 1},
        {"the server stopped", "10.0.0.5:5555", [](LinkEvents& l) { auto held = l.stoppingServer(); }, "", 502,
         R"({"error":"cut off: the adb server was stopped while the command ran","hint":"not-found","lost":true,)"
         R"("out":"started\n","state":""})", 1},
    };
    for (const auto& c : cases) {
        auto links = std::make_shared<LinkEvents>();
        { auto ended = links->disconnecting(c.serial); }  // over before the run: it cut nothing off
        std::vector<std::vector<std::string>> runs;
        adb::AdbRunner runner = [&](core::Seconds, const std::vector<std::string>& args) {
            runs.push_back(args);
            if (args[0] == "devices") return adb::RunResult{c.listAfter, {}};
            c.during(*links);
            return adb::RunResult{"started\n", {}};
        };
        auto r = call(handleShell(runner, links), R"({"serial":")" + c.serial + R"(","cmd":"sleep 5"})");
        EXPECT_EQ(r.status, c.status) << c.why;
        EXPECT_EQ(r.json, c.json) << c.why;
        EXPECT_EQ(runs.size(), c.runs) << c.why << ": the list afterwards is asked only when it can change the answer";
    }
}

// A run is cut off by what was under way at any moment of it: an event that
// began before the run and ended during it, one still under way when the run
// started, one that began during it; not one over before it or begun after it.
TEST(LinkEvents, WhatWasUnderWayDuringARunCutsItOff) {
    LinkEvents links;
    auto before = links.mark();
    auto from = links.mark(), to = links.mark();
    EXPECT_EQ(links.cutDuring(from, to, "tv:5555"), CutOff::None) << "nothing happened";
    { auto over = links.disconnecting("tv:5555"); }
    from = links.mark();
    to = links.mark();
    EXPECT_EQ(links.cutDuring(from, to, "tv:5555"), CutOff::None) << "over before the run";
    EXPECT_EQ(links.cutDuring(before, to, "tv:5555"), CutOff::Disconnected) << "during a longer run";
    {
        auto underWay = links.disconnecting("tv");
        from = links.mark();
        to = links.mark();
        EXPECT_EQ(links.cutDuring(from, to, "tv:5555"), CutOff::Disconnected)
            << "under way when the run started: host alone means port 5555";
        EXPECT_EQ(links.cutDuring(from, to, "tv:5556"), CutOff::None) << "another device";
    }
    EXPECT_EQ(links.cutDuring(from, to, "tv:5555"), CutOff::Disconnected) << "ended after the run started";
    from = links.mark();
    to = links.mark();
    {
        auto underWay = links.disconnecting("tv:5555");
        EXPECT_EQ(links.cutDuring(from, to, "tv"), CutOff::None) << "begun after the run ended";
    }
    {
        auto stop = links.stoppingServer();
        to = links.mark();
        EXPECT_EQ(links.cutDuring(from, to, "anything"), CutOff::ServerStopped);
    }
}

TEST(LinkEvents, AnOldMarkIsSuspectOnceItsEventsAreNoLongerHeld) {
    LinkEvents links;
    auto from = links.mark();
    auto to = links.mark();
    for (int i = 0; i < 100; ++i) auto ended = links.disconnecting("other" + std::to_string(i));
    auto late = links.mark();
    EXPECT_EQ(links.cutDuring(from, late, "tv:5555"), CutOff::Disconnected) << "its events are no longer held";
    EXPECT_EQ(links.cutDuring(from, to, "tv:5555"), CutOff::Disconnected) << "nor those that ended after it";
    auto fresh = links.mark();
    EXPECT_EQ(links.cutDuring(fresh, links.mark(), "tv:5555"), CutOff::None) << "a new mark is not";
}

} // namespace
