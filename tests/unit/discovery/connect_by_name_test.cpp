// "/v2/connect" by a TV's name, with a scripted adb and a look-up in place
// of the network.
#include <gtest/gtest.h>

#include "devices/connect.h"
#include "discovery/connect_by_name.h"
#include "support/scripted_adb.h"

using namespace discovery;
using namespace testing_support;

namespace {

// A look-up that answers from a fixed place and counts what it was asked.
struct Locate {
    // Left empty, it stands for a name that nobody announces.
    std::optional<std::string> at;
    std::vector<std::string> asked;
    // The function keeps a pointer to this object, so the Locate must outlive the handler that was
    // given it.
    std::function<std::optional<std::string>(const std::string&)> fn() {
        return [this](const std::string& name) {
            asked.push_back(name);
            return at;
        };
    }
};

// The name is trimmed, looked up once, and the address found goes to adb connect; the state in the
// reply comes from the device list. Names keep their case, as the recorded question shows.
TEST(ConnectByName, ConnectsWhereTheNameIsAnnouncedAndSaysWhere) {
    ScriptedAdb a;
    // Answers are keyed by the exact argument list. The second value is the run's error, and empty
    // means the run succeeded.
    a.answers[{"connect", "10.1.2.30:41234"}] = {"connected to 10.1.2.30:41234\n", {}};
    a.answers[{"devices", "-l"}] = {"List of devices attached\n10.1.2.30:41234 device\n", {}};
    Locate where{"10.1.2.30:41234", {}};
    auto r = call(handleConnectByName({a.runner(), where.fn()}), R"({"name":" adb-tv30-AbCdEf "})");
    EXPECT_EQ(r.status, 200);
    // The JSON is compared as text, so the order of the keys and the trimmed line end of "out" are
    // checked as well.
    EXPECT_EQ(r.json, R"({"addr":"10.1.2.30:41234","out":"connected to 10.1.2.30:41234","serial":"10.1.2.30:41234",)"
                      R"("state":"device"})");
    EXPECT_EQ(where.asked, std::vector<std::string>{"adb-tv30-AbCdEf"});
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(a.calls[0].args, (std::vector<std::string>{"connect", "10.1.2.30:41234"}));
    EXPECT_EQ(a.calls[0].limit, 25);
    // The search begins at the closing bracket of the time stamp, whose digits change from run to
    // run.
    EXPECT_NE(r.console.find("] Szukam adb-tv30-AbCdEf w sieci… / Looking for adb-tv30-AbCdEf on the network…\n"),
              std::string::npos) << r.console;
    EXPECT_NE(r.console.find("] adb connect 10.1.2.30:41234 → connected to 10.1.2.30:41234 [device]\n"), std::string::npos);

    // A connect that fails there answers as a connect by address does, with the address.
    ScriptedAdb b;
    // This script has no answer for the device list, and the reply is expected with an empty
    // state. The address appears as "addr" and "serial" even though the connect failed.
    b.answers[{"connect", "10.1.2.30:41234"}] = failed("failed to connect to '10.1.2.30:41234': Connection refused\n");
    r = call(handleConnectByName({b.runner(), where.fn()}), R"({"name":"adb-tv30-AbCdEf"})");
    EXPECT_EQ(r.json, R"({"addr":"10.1.2.30:41234","error":"exit status 1","hint":"refused",)"
                      R"("out":"failed to connect to '10.1.2.30:41234': Connection refused",)"
                      R"("serial":"10.1.2.30:41234","state":""})");
}

TEST(ConnectByName, ANameNobodyAnnouncesIsNotAnnouncedAndRunsNoAdb) {
    ScriptedAdb a;
    Locate nowhere;
    // The doubled backslash leaves the escape for the JSON parser, which turns it into a real
    // control character inside the name. A null "addr" counts as no address, so it is the name
    // that gets refused.
    auto r = call(handleConnectByName({a.runner(), nowhere.fn()}), "{\"name\":\"adb-\\u001b-gone\",\"addr\":null}");
    EXPECT_EQ(r.status, 400) << "a control character";
    r = call(handleConnectByName({a.runner(), nowhere.fn()}), R"({"name":"adb-gone","addr":null})");
    // A name that is not found is an answer and not a bad request, so the status stays 200 and the
    // error and hint are in the body.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json, R"({"error":"not announced within 1.5s","hint":"not-announced","out":"","state":""})");
    EXPECT_TRUE(a.calls.empty());
    // Only the second request got as far as the look-up; the name with the control character was
    // refused before it.
    EXPECT_EQ(nowhere.asked, std::vector<std::string>{"adb-gone"});
    EXPECT_NE(r.console.find("adb-gone is not announced: turn wireless debugging on again on the TV"), std::string::npos)
        << r.console;
}

// Spaces alone are trimmed to nothing and count as an empty name. An empty "addr" beside a name
// still makes both keys present, unlike a null one.
TEST(ConnectByName, BadNamesAndBothKeysAre400WithoutALookUp) {
    struct Case { std::string body; std::string error; } cases[] = {
        {R"({"name":""})", "bad name"},
        {R"({"name":"   "})", "bad name"},
        {R"({"name":5})", "bad name"},
        {R"({"name":["adb-tv"]})", "bad name"},
        {"{\"name\":\"" + std::string(64, 'x') + "\"}", "bad name"},
        {R"({"name":"adb\ttv"})", "bad name"},
        {R"({"name":"adb\u007ftv"})", "bad name"},
        {R"({"name":"adb-tv","addr":"10.1.2.30"})", "addr or name, not both"},
        {R"({"name":"adb-tv","addr":""})", "addr or name, not both"},
    };
    for (const auto& c : cases) {
        ScriptedAdb a;
        // This look-up would succeed if it were asked, so an empty list of questions shows that
        // the check came first.
        Locate where{"10.1.2.30:41234", {}};
        auto r = call(handleConnectByName({a.runner(), where.fn()}), c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.json, R"({"error":")" + c.error + R"("})") << c.body;
        EXPECT_TRUE(a.calls.empty()) << c.body;
        EXPECT_TRUE(where.asked.empty()) << c.body;
        EXPECT_EQ(r.console, "") << c.body;
    }
    // 63 bytes is a name.
    ScriptedAdb a;
    Locate where;
    // Nothing is announced here, yet the reply is 200: the name passed the check that 64 bytes
    // fail, and the one recorded question confirms it.
    EXPECT_EQ(call(handleConnectByName({a.runner(), where.fn()}), "{\"name\":\"" + std::string(63, 'x') + "\"}").status, 200);
    EXPECT_EQ(where.asked.size(), 1u);
}

// A body without a name is connect's, byte for byte: the same reply and console.
TEST(ConnectByName, AnAddressIsConnectedAsBefore) {
    // An address with spaces around it, one beside a null name, an address of the wrong type, and
    // no key at all. The scripts expect port 5555 to be added where the address has none.
    for (std::string body : {R"({"addr":" 192.168.1.20 "})", R"({"addr":"10.0.0.9","name":null})", R"({"addr":5555})",
                             R"({})"}) {
        auto script = [](ScriptedAdb& s) {
            s.answers[{"connect", "192.168.1.20:5555"}] = {"connected to 192.168.1.20:5555\n", {}};
            s.answers[{"connect", "10.0.0.9:5555"}] = failed("failed to connect to '10.0.0.9:5555': Connection refused\n");
            s.answers[{"devices", "-l"}] = {"List of devices attached\n192.168.1.20:5555 unauthorized\n", {}};
        };
        // One adb for each handler, with the same script, so that their calls can be counted apart
        // and compared.
        ScriptedAdb before, now;
        script(before);
        script(now);
        Locate where{"10.1.2.30:41234", {}};
        auto want = call(devices::handleConnect(before.runner()), body);
        auto got = call(handleConnectByName({now.runner(), where.fn()}), body);
        EXPECT_EQ(got.status, want.status) << body;
        EXPECT_EQ(got.json, want.json) << body;
        // The two handlers may run in different seconds, so time stamps are blanked before the
        // consoles are compared. A stamp is a bracket, eight characters and a bracket:
        // "[12:34:56]" is 10 bytes and becomes "[t]". The size is tested first, so the closing
        // bracket is never sought past the end.
        auto noTimes = [](std::string s) {
            for (size_t at = s.find('['); at != std::string::npos; at = s.find('[', at + 1))
                if (at + 10 <= s.size() && s[at + 9] == ']') s.replace(at, 10, "[t]");
            return s;
        };
        EXPECT_EQ(noTimes(got.console), noTimes(want.console)) << body;
        EXPECT_EQ(now.calls.size(), before.calls.size()) << body;
        // Without a name the look-up is never asked, although it has an address to give.
        EXPECT_TRUE(where.asked.empty()) << body;
    }
}

} // namespace
