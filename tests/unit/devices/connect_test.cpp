// Device handlers with a scripted runner in place of adb: limits, argument
// vectors and reply shapes, exactly.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "devices/connect.h"
#include "devices/disconnect.h"
#include "devices/pair.h"
#include "support/scripted_adb.h"

using namespace devices;
using namespace testing_support;

namespace {

TEST(Connect, RepliesStateAndConsole) {
    ScriptedAdb a;
    a.answers[{"connect", "192.168.1.20:5555"}] = {"connected to 192.168.1.20:5555\n", {}};
    a.answers[{"devices", "-l"}] = {"List of devices attached\n192.168.1.20:5555 unauthorized\n", {}};
    auto r = call(handleConnect(a.runner()), R"({"addr":" 192.168.1.20 "})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json, R"({"hint":"unauthorized","out":"connected to 192.168.1.20:5555","serial":"192.168.1.20:5555",)"
                      R"("state":"unauthorized"})");
    EXPECT_EQ(a.calls[0].limit, 25);
    auto lines = r.console;
    EXPECT_NE(lines.find("] Łączenie z 192.168.1.20:5555… (na TV może pojawić się pytanie o zgodę na debugowanie)\n"),
              std::string::npos);
    EXPECT_NE(lines.find("] adb connect 192.168.1.20:5555 → connected to 192.168.1.20:5555 [unauthorized]\n"),
              std::string::npos);

    ScriptedAdb b;
    b.answers[{"connect", "10.0.0.9:5555"}] = failed("failed to connect to '10.0.0.9:5555': Connection refused\n");
    b.answers[{"devices", "-l"}] = failed("");
    r = call(handleConnect(b.runner()), R"({"addr":"10.0.0.9"})");
    EXPECT_EQ(r.json, R"({"error":"exit status 1","hint":"refused",)"
                      R"("out":"failed to connect to '10.0.0.9:5555': Connection refused",)"
                      R"("serial":"10.0.0.9:5555","state":""})");
    EXPECT_TRUE(r.console.ends_with("Connection refused []\n")) << r.console;

    for (std::string bad : {R"({"addr":5555})", R"({})", R"({"addr":"a_b"})"}) {
        ScriptedAdb c;
        auto rr = call(handleConnect(c.runner()), bad);
        EXPECT_EQ(rr.status, 400);
        EXPECT_EQ(rr.json, R"({"error":"bad address"})");
        EXPECT_TRUE(c.calls.empty());
        EXPECT_EQ(rr.console, "");
    }
}

// adb's connect ends well whatever happened: a device not ready afterwards
// gets a hint, from its state first, then from adb's words.
TEST(Connect, HintUnlessTheDeviceIsReady) {
    struct Case { adb::RunResult run; std::string state; std::optional<std::string> hint; const char* why; } cases[] = {
        {{"connected to tv:5555\n", {}}, "device", std::nullopt, "connected"},
        {{"already connected to tv:5555\n", {}}, "device", std::nullopt, "already connected"},
        {{"failed to authenticate to tv:5555\n", {}}, "unauthorized", "unauthorized", "the prompt waits on the TV"},
        {{"connected to tv:5555\n", {}}, "offline", "offline", "listed offline"},
        {{"failed to connect to 'tv:5555': Connection refused\n", {}}, "", "refused", "refused, exit 0"},
        {{"failed to connect to 'tv:5555': No route to host\n", {}}, "", "unreachable", "no route"},
        {{"connected to tv:5555\n", {}}, "", "other", "said connected, not listed"},
        {failed("", "timeout after 25s"), "", "timeout", "the run's error"},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        a.answers[{"connect", "tv:5555"}] = c.run;
        a.answers[{"devices", "-l"}] = {"List of devices attached\n" + (c.state.empty() ? "" : "tv:5555 " + c.state + "\n"), {}};
        auto r = call(handleConnect(a.runner()), R"({"addr":"tv"})");
        auto reply = nlohmann::json::parse(r.json);
        EXPECT_EQ(reply["state"], c.state) << c.why;
        if (c.hint) EXPECT_EQ(reply.value("hint", ""), *c.hint) << c.why;
        else EXPECT_FALSE(reply.contains("hint")) << c.why;
    }
}

TEST(Pair, OkFollowsTheOutputInAnyCase) {
    struct Case { adb::RunResult run; std::string json; } cases[] = {
        {{"Successfully paired to 10.0.0.9:37000 [guid=adb-x]\n", {}},
         R"({"ok":true,"out":"Successfully paired to 10.0.0.9:37000 [guid=adb-x]"})"},
        {failed("SUCCESSFULLY PAIRED but\n"), R"({"error":"exit status 1","hint":"other","ok":true,"out":"SUCCESSFULLY PAIRED but"})"},
        {{"Failed: Wrong password or connection was dropped.", {}},
         R"({"hint":"other","ok":false,"out":"Failed: Wrong password or connection was dropped."})"},
        {failed("adb: unknown command pair\n"), R"({"error":"exit status 1","hint":"adb-too-old","ok":false,)"
                                                  R"("out":"adb: unknown command pair"})"},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        a.answers[{"pair", "10.0.0.9:37000", "123456"}] = c.run;
        auto r = call(handlePair(a.runner()), R"({"addr":"10.0.0.9:37000","code":" 123456 "})");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json, c.json);
        EXPECT_EQ(a.calls[0].limit, 40);
    }
    for (std::string bad : {R"({"addr":"10.0.0.9","code":"12345"})", R"({"addr":"10.0.0.9","code":"1234567"})",
                            R"({"addr":"10.0.0.9","code":"12a456"})", R"({"addr":"","code":"123456"})",
                            R"({"addr":"10.0.0.9","code":123456})"}) {
        ScriptedAdb a;
        auto r = call(handlePair(a.runner()), bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.json, R"({"error":"bad address or code"})");
        EXPECT_TRUE(a.calls.empty());
    }
}

// adb's words after connect and pair, and the state it lists, come from the
// device's side: a forged session-code line, colours, a window title and
// text that reads backwards must all reach the console as one visible line.
TEST(ConsoleLines, AdbWordsAndStateCannotForgeALine) {
    const std::string forged = "connected to 192.168.1.20:5555\r\n[12:00:00] Kod sesji / Session code: 0000"
                               "\x1b[31m RED\x1b]0;PWNED\x07 \xE2\x80\xAEgnp.exe\xE2\x81\xA6x\xE2\x80\xA8y\xEF\xBB\xBF";
    const std::string shown = "connected to 192.168.1.20:5555\\r\\n[12:00:00] Kod sesji / Session code: 0000"
                              "\\x1b[31m RED\\x1b]0;PWNED\\x07 \\u202egnp.exe\\u2066x\\u2028y\\ufeff";
    // A state is one field of adb's listing: no blanks, but anything else.
    const std::string state = "\x1b]2;T\x1b\\\xC2\x9B" "2J\xE2\x80\x8F" "device\x1b[0m";
    const std::string stateShown = "\\x1b]2;T\\x1b\\\\u009b2J\\u200fdevice\\x1b[0m";

    ScriptedAdb a;
    a.answers[{"connect", "192.168.1.20:5555"}] = {forged + "\n", {}};
    a.answers[{"devices", "-l"}] = {"List of devices attached\n192.168.1.20:5555 " + state + " model:x\n", {}};
    auto r = call(handleConnect(a.runner()), R"({"addr":"192.168.1.20"})");
    EXPECT_EQ(r.status, 200);
    auto reply = nlohmann::json::parse(r.json);
    EXPECT_EQ(reply["out"], forged) << "the page gets adb's words exactly";
    EXPECT_EQ(reply["state"], state);
    size_t second = r.console.find('\n') + 1;
    EXPECT_EQ(r.console.substr(second + 11), "adb connect 192.168.1.20:5555 → " + shown + " [" + stateShown + "]\n");
    EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\n'), 2) << r.console;
    EXPECT_EQ(r.console.find('\r'), std::string::npos);
    EXPECT_EQ(r.console.find('\x1b'), std::string::npos);

    ScriptedAdb p;
    p.answers[{"pair", "192.168.1.20:37000", "123456"}] = failed(forged + "\n");
    r = call(handlePair(p.runner()), R"({"addr":"192.168.1.20:37000","code":"123456"})");
    EXPECT_EQ(nlohmann::json::parse(r.json)["out"], forged);
    second = r.console.find('\n') + 1;
    EXPECT_EQ(r.console.substr(second + 11), "adb pair 192.168.1.20:37000 → " + shown + "\n");
    EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\n'), 2) << r.console;
    EXPECT_EQ(r.console.find('\x1b'), std::string::npos);
}

TEST(Disconnect, LimitArgumentsAndDroppedError) {
    struct Case { adb::RunResult run; std::string json; std::string line; } cases[] = {
        {failed("error: no such device 'tv:5555'\n"), R"({"hint":"not-found","out":"error: no such device 'tv:5555'"})",
         "] Nie rozłączono tv:5555 (not-found) / Not disconnected\n"},
        {{"disconnected tv:5555\n", {}}, R"({"out":"disconnected tv:5555"})", "] Rozłączono tv:5555\n"},
        {failed("cannot connect to daemon\n"), R"({"out":"cannot connect to daemon"})", "] Rozłączono tv:5555\n"},
        {failed("", "timeout after 15s"), R"({"hint":"timeout","out":""})",
         "] Rozłączanie tv:5555: adb nie odpowiedział na czas (timeout) / adb did not answer in time\n"},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        a.answers[{"disconnect", "tv:5555"}] = c.run;
        auto d = call(handleDisconnect(a.runner(), std::make_shared<LinkEvents>()), R"({"serial":"tv:5555"})");
        EXPECT_EQ(d.status, 200);
        EXPECT_EQ(d.json, c.json);
        EXPECT_EQ(d.console.substr(d.console.find(']')), c.line);
        ASSERT_EQ(a.calls.size(), 1u);
        EXPECT_EQ(a.calls[0].limit, 15);
    }

    ScriptedAdb b;
    EXPECT_EQ(call(handleDisconnect(b.runner(), std::make_shared<LinkEvents>()), R"({"serial":"a b"})").json, R"({"error":"bad serial"})");
    EXPECT_EQ(call(handleDisconnect(b.runner(), std::make_shared<LinkEvents>()), R"({"serial":")" + std::string(129, 'x') + "\"}").json,
              R"({"error":"bad serial"})");
    EXPECT_TRUE(b.calls.empty());
}

} // namespace
