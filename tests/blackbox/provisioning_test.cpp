// Where the program finds adb, run as a user runs it: the Linux build, or the
// Windows build under Wine (KORVANE_WINDOWS_BUILD).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <boost/asio.hpp>

#include "support/data_folder.h"
#include "support/process.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kAdb = underWine() ? "adb.exe" : "adb";

// A copy of the fake adb under `dir`, with the platform's adb name.
std::string plantAdb(const fs::path& dir) {
    fs::create_directories(dir);
    fs::path to = dir / kAdb;
    fs::copy_file(fakeAdbPath(), to, fs::copy_options::overwrite_existing);
    return native(to);
}

// Nothing of the test machine's own locates adb, and should the program still
// try to download, the proxy settings keep the request on loopback.
EnvList cleanEnv(const FakeAdb& fake) {
    EnvList env = fake.env();
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
        env.emplace_back(name, "http://127.0.0.1:9");
    for (const char* name : {"ANDROID_HOME", "ANDROID_SDK_ROOT", "LOCALAPPDATA"}) env.emplace_back(name, "");
    env.emplace_back("PATH", underWine() ? "C:\\windows\\system32;C:\\windows" : "/nonexistent");
    return env;
}

std::vector<std::string> connectorArgs(int port, std::vector<std::string> more) {
    std::vector<std::string> argv = connectorCommand();
    for (const std::string& a : {std::string("-no-browser"), std::string("-port"), std::to_string(port)}) argv.push_back(a);
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

std::string adbLine(const Program& p) {
    std::string out = p.out();
    size_t at = out.find("] ADB: ");
    if (at == std::string::npos) return "";
    return out.substr(at + 2, out.find('\n', at) - at - 2);
}

TEST(Provisioning, AndroidHomeAfterAFlagPathThatIsNoAdb) {
    TempDir root;
    FakeAdb fake;
    fake.setRules(nlohmann::json::array());
    std::string adb = plantAdb(root.path / "sdk" / "platform-tools");
    EnvList env = cleanEnv(fake);
    env.emplace_back("ANDROID_HOME", native(root.path / "sdk"));
    std::string missing = native(root.path / "missing" / kAdb);
    Program p(connectorArgs(freePort(), {"-adb", missing}), env);
    ASSERT_TRUE(p.waitForOutput("Gotowe:", 30)) << p.out() << p.err();
    EXPECT_EQ(adbLine(p), "ADB: " + adb + " (35.0.2-fake)");
    // The user learns why the path they gave was passed over, before the adb taken.
    std::string out = p.out();
    size_t skipped = out.find("] Pomijam -adb \"" + missing + "\": nie ma takiego pliku; szukam dalej. / Skipping -adb \"" +
                              missing + "\": no such file; looking elsewhere.\n");
    EXPECT_NE(skipped, std::string::npos) << out;
    EXPECT_LT(skipped, out.find("] ADB: "));
}

TEST(Provisioning, AnAdbThatCannotPairIsTakenAfterAFailedDownloadAndAFlagPathAsItIs) {
    TempDir root;
    FakeAdb fake;
    fake.setRules(nlohmann::json::array(
        {rule({"version"}, "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\n")}));
    std::string old = plantAdb(root.path / "sdk" / "platform-tools");
    EnvList env = cleanEnv(fake);
    env.emplace_back("ANDROID_HOME", native(root.path / "sdk"));
    {
        // Found by itself: current Platform-Tools are tried first; the proxy
        // settings keep the request on loopback, where it fails.
        Program p(connectorArgs(freePort(), {}), env);
        ASSERT_TRUE(p.waitForOutput("Gotowe:", 60)) << p.out() << p.err();
        std::string out = p.out();
        size_t tried = out.find("] " + old + " (29.0.6-debian) nie umie parować ani szukać mDNS – pobieram aktualne");
        size_t fallback = out.find("] Używam " + old + " / Using " + old + "\n");
        EXPECT_NE(tried, std::string::npos) << out;
        EXPECT_NE(out.find("] BŁĄD / ERROR: pobieranie ADB nie powiodło się: "), std::string::npos) << out;
        EXPECT_NE(fallback, std::string::npos) << out;
        EXPECT_LT(fallback, out.find("] ADB: "));
        EXPECT_EQ(adbLine(p), "ADB: " + old + " (29.0.6-debian)");
    }
    {
        // Named by the user: taken as it is, nothing downloaded.
        Program p(connectorArgs(freePort(), {"-adb", old}), env);
        ASSERT_TRUE(p.waitForOutput("Gotowe:", 30)) << p.out() << p.err();
        EXPECT_EQ(adbLine(p), "ADB: " + old + " (29.0.6-debian)");
        EXPECT_EQ(p.out().find("pobieram"), std::string::npos) << p.out();
    }
}

TEST(Provisioning, AUsableFlagPathGetsNoSkipLine) {
    TempDir root;
    FakeAdb fake;
    fake.setRules(nlohmann::json::array());
    std::string adb = plantAdb(root.path / "chosen");
    Program p(connectorArgs(freePort(), {"-adb", adb}), cleanEnv(fake));
    ASSERT_TRUE(p.waitForOutput("Gotowe:", 30)) << p.out() << p.err();
    EXPECT_EQ(adbLine(p), "ADB: " + adb + " (35.0.2-fake)");
    EXPECT_EQ(p.out().find("Pomijam"), std::string::npos);
}

TEST(Provisioning, BatchFilesArePassedOverOnWindows) {
    if (!underWine()) GTEST_SKIP() << "a name ending in .bat means nothing special on Linux";
    TempDir root;
    FakeAdb fake;
    fake.setRules(nlohmann::json::array());
    // A real program under a batch name: Windows would still run it through cmd.exe.
    for (const char* name : {"adb.bat", "adb.CMD", "adb.bat. "}) {
        fs::copy_file(fakeAdbPath(), root.path / name, fs::copy_options::overwrite_existing);
        std::string adb = plantAdb(root.path / "sdk" / "platform-tools");
        EnvList env = cleanEnv(fake);
        env.emplace_back("ANDROID_HOME", native(root.path / "sdk"));
        Program p(connectorArgs(freePort(), {"-adb", native(root.path / name)}), env);
        ASSERT_TRUE(p.waitForOutput("Gotowe:", 30)) << p.out() << p.err();
        EXPECT_EQ(adbLine(p), "ADB: " + adb + " (35.0.2-fake)") << name;
    }
}

// The data folder under a user folder with Polish letters, and an adb planted
// in the working folder with a relative PATH entry pointing at it: the lookup
// never takes it, so the data folder's adb is the one in use.
TEST(Provisioning, DataFolderUnderAPolishUserFolderAndNothingFromTheWorkingFolder) {
    TempDir root;
    FakeAdb fake;
    fake.setRules(nlohmann::json::array());
    LocalAppData local = polishLocalAppData(root);
    ASSERT_FALSE(local.text.empty()) << "under Wine, source tests/wine/start.sh first";
    fs::path tools = local.folder / "KorvanePro" / "platform-tools";
    plantAdb(tools);
    std::string installed = local.text + (underWine() ? "\\KorvanePro\\platform-tools\\" : "/KorvanePro/platform-tools/") + kAdb;
    fs::path work = root.path / "work";
    plantAdb(work);
    EnvList env = cleanEnv(fake);
    if (local.setByTest) env.emplace_back("LOCALAPPDATA", local.text);
    env.emplace_back("PATH", underWine() ? ".;work" : ".:work");
    Program p(connectorArgs(freePort(), {}), env, root.str());
    bool ready = p.waitForOutput("Gotowe:", 30);
    if (underWine()) fs::remove_all(local.folder / "KorvanePro");  // the prefix outlives the test
    ASSERT_TRUE(ready) << p.out() << p.err();
    EXPECT_EQ(adbLine(p), "ADB: " + installed + " (35.0.2-fake)");
}

// The adb server that "start-server" leaves running must not hold the API
// port: right after the connector has gone, the port can be taken again.
TEST(Provisioning, PortIsFreeRightAfterCloseWhileTheAdbServerRuns) {
    Connector c;
    c.fake.setRules(nlohmann::json::array({{{"args", {"start-server"}}, {"steps", {{{"linger", 30}}}}}}));
    ASSERT_TRUE(c.start());
    c.program->signal(SIGINT);
    ASSERT_EQ(c.program->waitExit(15), 0);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor again(io);
    boost::system::error_code ec;
    again.open(boost::asio::ip::tcp::v4(), ec);
    // As the next connector binds it: connections of the old one that linger
    // in TIME_WAIT do not hold the port, a listener that adb inherited does.
    again.set_option(boost::asio::socket_base::reuse_address(true), ec);
    again.bind({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(c.port)}, ec);
    EXPECT_FALSE(ec) << "port " << c.port << ": " << ec.message();
}

} // namespace
