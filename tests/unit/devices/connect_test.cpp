// Device handlers with a scripted runner in place of adb: limits, argument
// vectors and reply shapes, exactly.
#include <gtest/gtest.h>

#include "devices/connect.h"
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
    EXPECT_EQ(r.json, R"({"out":"connected to 192.168.1.20:5555","serial":"192.168.1.20:5555","state":"unauthorized"})");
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
    EXPECT_EQ(r.json, R"({"error":"exit status 1","out":"failed to connect to '10.0.0.9:5555': Connection refused",)"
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

TEST(Pair, OkFollowsTheOutputInAnyCase) {
    struct Case { adb::RunResult run; std::string json; } cases[] = {
        {{"Successfully paired to 10.0.0.9:37000 [guid=adb-x]\n", {}},
         R"({"ok":true,"out":"Successfully paired to 10.0.0.9:37000 [guid=adb-x]"})"},
        {failed("SUCCESSFULLY PAIRED but\n"), R"({"error":"exit status 1","ok":true,"out":"SUCCESSFULLY PAIRED but"})"},
        {{"Failed: Wrong password or connection was dropped.", {}},
         R"({"ok":false,"out":"Failed: Wrong password or connection was dropped."})"},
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

TEST(Disconnect, LimitArgumentsAndDroppedError) {
    ScriptedAdb a;
    a.answers[{"disconnect", "tv:5555"}] = failed("error: no such device 'tv:5555'\n");
    auto d = call(handleDisconnect(a.runner()), R"({"serial":"tv:5555"})");
    EXPECT_EQ(d.json, R"({"out":"error: no such device 'tv:5555'"})");
    EXPECT_TRUE(d.console.ends_with("] Rozłączono tv:5555\n"));
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].limit, 15);

    ScriptedAdb b;
    EXPECT_EQ(call(handleDisconnect(b.runner()), R"({"serial":"a b"})").json, R"({"error":"bad serial"})");
    EXPECT_EQ(call(handleDisconnect(b.runner()), R"({"serial":")" + std::string(129, 'x') + "\"}").json,
              R"({"error":"bad serial"})");
    EXPECT_TRUE(b.calls.empty());
}

} // namespace
