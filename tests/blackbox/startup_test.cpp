// The ways the program starts and ends, run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include "core/product.h"
#include "core/text.h"
#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

const std::string kBanner =
    "==============================================================\n"
    " Korvane Pro Connector " + core::connectorVersion + "  –  Korvane Pro for Android by Quelm\n"
    " Łączy stronę Korvane Pro z telewizorem / Androidem przez Wi-Fi (ADB).\n"
    " Connects the Korvane Pro page to your Android TV over Wi-Fi (ADB).\n"
    " Nie zamykaj tego okna podczas pracy. / Keep this window open.\n"
    "==============================================================\n";

std::string withoutTimes(const std::string& out) {
    std::string r;
    size_t i = 0;
    while (i < out.size()) {
        size_t nl = out.find('\n', i);
        std::string line = out.substr(i, nl == std::string::npos ? std::string::npos : nl - i + 1);
        if (line.size() > 11 && line[0] == '[' && line[9] == ']') line = "[T]" + line.substr(10);
        r += line;
        if (nl == std::string::npos) break;
        i = nl + 1;
    }
    return r;
}

// Processes that carry `marker` (NAME=value) in their environment and still
// run, once those killed a moment ago have had up to 5 s to go.
int runningWith(const std::string& marker) {
    auto count = [&] {
        int alive = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string env = readText(entry.path() / "environ");
            if (env.find(marker + '\0') == std::string::npos && !env.ends_with(marker)) continue;
            if (processRunning(entry.path().string())) ++alive;
        }
        return alive;
    };
    // A killed child may take a moment to leave the process table on a loaded
    // machine; one that was never ended sleeps for a minute.
    auto until = Clock::now() + std::chrono::seconds(15);
    int alive = count();
    while (alive > 0 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        alive = count();
    }
    return alive;
}

// Whether the process still runs once it has had up to 5 s to go.
bool stillRunning(const std::string& pid) {
    auto until = Clock::now() + std::chrono::seconds(5);
    while (processRunning("/proc/" + pid) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return processRunning("/proc/" + pid);
}

size_t linesIn(const std::string& path) {
    std::string text = readText(path);
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// A program whose console stops being read: its standard output is a pipe of
// one page, read until a given text appears and then left to fill, as a
// paused terminal leaves it.
class StalledConsole {
public:
    StalledConsole(std::vector<std::string> argv, const EnvList& env) {
        PipedChild child = spawnWithStdoutPipe(std::move(argv), env);
        pid_ = child.pid;
        console_ = child.out;
    }
    ~StalledConsole() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            waitExit(5);
        }
        if (console_ >= 0) ::close(console_);
    }
    // Reads the console until it shows `needle`; after that nobody reads it.
    bool readUntil(const std::string& needle, double seconds) {
        return readPipeUntil(console_, shown, needle, seconds, 512);
    }
    void signal(int sig) const { ::kill(pid_, sig); }
    std::optional<int> waitExit(double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (!status_ && pid_ > 0) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            else if (Clock::now() >= until) break;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    std::string shown;

private:
    pid_t pid_ = -1;
    int console_ = -1;
    std::optional<int> status_;
};

TEST(Startup, ServesWithBannerAdbLineAndSessionCode) {
    Connector c;
    ASSERT_TRUE(c.start());
    std::string out = withoutTimes(c.program->out());
    std::string want = kBanner + "[T] ADB: " + fakeAdbPath() + " (35.0.2-fake)\n" + "Kod sesji / Session code: " + c.code +
                       "\n"
                       "Wpisz kod tylko na stronie Korvane Pro. Ważny 8 godzin lub do zamknięcia programu.\n"
                       "Enter the code only on the Korvane Pro page. Valid for 8 hours or until the Connector closes.\n"
                       "[T] Gotowe: http://127.0.0.1:" + std::to_string(c.port) +
                       " – wróć do strony Korvane Pro. / Ready – go back to the page.\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(c.adbCalls(), (std::vector<std::vector<std::string>>{{"version"}, {"start-server"}}));
}

// A start as users make it, without -no-browser: the product page opens once,
// through the desktop's opener, both when the connector serves and when a
// running copy holds the port.
TEST(Startup, OpensTheProductPageOnceWithoutNoBrowser) {
    if (underWine()) GTEST_SKIP() << "the Windows program opens the page through the shell, not xdg-open";
    TempDir bin;
    const std::string record = bin.str("opened");
    writeText(bin.path / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#:$*\" >> \"" + record + "\"\n");
    std::filesystem::permissions(bin.path / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    EnvList env{{"PATH", bin.str() + ":" + (path ? path : "/usr/bin:/bin")}};
    auto opened = [&] {
        auto until = Clock::now() + std::chrono::seconds(15);
        while (!std::filesystem::exists(record) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A second opening would follow at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return std::filesystem::exists(record) ? readText(record) : std::string("(never opened)");
    };
    const std::string once = "1:" + core::productPageUrl + "\n";
    ASSERT_NE(core::productPageUrl.find("/korvane-pro/?tryb=tv"), std::string::npos) << core::productPageUrl;

    {
        Connector c;
        c.openBrowser = true;
        ASSERT_TRUE(c.start({}, env));
        EXPECT_EQ(opened(), once) << "when it serves";
    }
    std::filesystem::remove(record);
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        FakeAdb fake;
        std::vector<std::string> argv = connectorCommand();
        for (std::string a : {std::string("-adb"), fakeAdbPath(), "-port=" + std::to_string(taken.local_endpoint().port())})
            argv.push_back(a);
        EnvList busyEnv = fake.env();
        busyEnv.insert(busyEnv.end(), env.begin(), env.end());
        Program p(argv, busyEnv);
        EXPECT_EQ(opened(), once) << "when the port is busy";
        EXPECT_EQ(p.waitExit(15), 0);
    }
}

TEST(Startup, PortTakenEndsAfterFourSecondsWithoutAdb) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    int port = taken.local_endpoint().port();
    FakeAdb fake;
    auto t0 = Clock::now();
    std::vector<std::string> argv = connectorCommand();
    for (std::string a : {std::string("-adb"), fakeAdbPath(), std::string("-no-browser"), "-port=" + std::to_string(port)})
        argv.push_back(a);
    Program p(argv, fake.env());
    auto status = p.waitExit(15);
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(status, 0);
    EXPECT_GT(took, 3.5);
    EXPECT_EQ(withoutTimes(p.out()), kBanner + "[T] Port " + std::to_string(port) +
                                         " jest zajęty – Connector już działa? Otwieram stronę. / Port busy – already running?\n");
    EXPECT_TRUE(fake.calls().empty()) << "adb is not touched";
}

TEST(Startup, ProvisioningFailureEndsWithStatus1WhenInputIsAtItsEnd) {
    // No adb anywhere, so the program downloads: in a network namespace with
    // only loopback the download fails without leaving the machine. Should it
    // still reach out, the proxy settings keep the request on loopback.
    TempDir home;
    std::string ip = std::filesystem::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip";
    std::string start = ip + " link set lo up; exec '" + connectorPath() + "' -no-browser -port 8766";
    std::string prefix = home.str("wineprefix");
    if (underWine()) {
        ASSERT_TRUE(copyWinePrefix(prefix)) << "under Wine, source tests/wine/start.sh first";
        start = ip + " link set lo up; export WINEPREFIX='" + prefix + "'; wineserver -p; exec wine '" +
                connectorPath() + "' -no-browser -port 8766";
    }
    Program p({"/usr/bin/unshare", "-n", "/bin/sh", "-c", start},
              {{"HOME", home.str()}, {"PATH", underWine() ? "/usr/bin:/bin" : "/nonexistent"}, {"ANDROID_HOME", ""},
               {"ANDROID_SDK_ROOT", ""}, {"LOCALAPPDATA", ""}, {"https_proxy", "http://127.0.0.1:9"},
               {"HTTPS_PROXY", "http://127.0.0.1:9"}});
    auto t0 = Clock::now();
    auto status = p.waitExit(60);
    ASSERT_EQ(status, 1) << p.out() << p.err();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 30);
    std::string out = withoutTimes(p.out());
    EXPECT_NE(out.find("[T] Nie znaleziono ADB – pobieram Android SDK Platform-Tools od Google (ok. 7 MB)…\n"
                       "[T] Downloading Android SDK Platform-Tools from Google "
                       "(developer.android.com/tools/releases/platform-tools)\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("[T] BŁĄD / ERROR: pobieranie ADB nie powiodło się: "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("[T] Naciśnij Enter, aby zamknąć. / Press Enter to exit.\n")) << out;
    if (underWine()) {
        // The data folder lands in the prefix's user profile.
        bool made = false;
        for (const auto& user : std::filesystem::directory_iterator(prefix + "/drive_c/users"))
            made = made || std::filesystem::is_directory(user.path() / "AppData" / "Local" / "KorvanePro");
        EXPECT_TRUE(made);
        stopWinePrefix(prefix);
    } else {
        EXPECT_TRUE(std::filesystem::is_directory(home.path / ".korvane-pro"));
    }
}

// A listen that fails for another cause than a busy port is not taken for a
// copy already running: the system's words, and status 1 once Enter (here the
// end of input) is read. In a network namespace whose loopback has no 127.0.0.1.
TEST(Startup, AListenErrorThatIsNoBusyPortSaysWhy) {
    TempDir home;
    FakeAdb fake;
    fake.setRules(nlohmann::json::array());
    std::string ip = std::filesystem::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip";
    std::string args = " -adb '" + fakeAdbPath() + "' -no-browser -port 8766";
    // Up first: a loopback that is down takes a bind to 127.0.0.1 all the same.
    std::string start = ip + " link set lo up; " + ip + " addr del 127.0.0.1/8 dev lo; exec '" + connectorPath() + "'" + args;
    std::string prefix = home.str("wineprefix");
    if (underWine()) {
        ASSERT_TRUE(copyWinePrefix(prefix)) << "under Wine, source tests/wine/start.sh first";
        start = ip + " link set lo up; " + ip + " addr del 127.0.0.1/8 dev lo; export WINEPREFIX='" + prefix + "'; wineserver -p; exec wine '" +
                connectorPath() + "'" + args;
    }
    EnvList env = fake.env();
    env.emplace_back("HOME", home.str());
    Program p({"/usr/bin/unshare", "-n", "/bin/sh", "-c", start}, env);
    auto status = p.waitExit(60);
    if (underWine()) stopWinePrefix(prefix);
    ASSERT_EQ(status, 1) << p.out() << p.err();
    std::string out = withoutTimes(p.out());
    EXPECT_NE(out.find("[T] BŁĄD / ERROR: nie można nasłuchiwać na 127.0.0.1:8766 / cannot listen on 127.0.0.1:8766: "
                       "listen tcp 127.0.0.1:8766: "),
              std::string::npos) << out;
    EXPECT_EQ(out.find("zajęty"), std::string::npos) << "not the busy port's line";
    EXPECT_TRUE(out.ends_with("[T] Naciśnij Enter, aby zamknąć. / Press Enter to exit.\n")) << out;
    EXPECT_TRUE(fake.calls().empty()) << "adb is not touched";
}

TEST(Startup, CommandLineErrorsAndHelp) {
    struct Case { std::vector<std::string> args; int status; std::string errStart; } cases[] = {
        {{"-bogus"}, 2, "flag provided but not defined: -bogus\nUsage of "},
        {{"-port", "eighty"}, 2, "invalid value \"eighty\" for flag -port: parse error\nUsage of "},
        // Out of range: a mistake, not the busy-port path that ends with status 0.
        {{"-port", "70000"}, 2, "invalid value \"70000\" for flag -port: a port from 1 to 65535\nUsage of "},
        {{"-port=0"}, 2, "invalid value \"0\" for flag -port: a port from 1 to 65535\nUsage of "},
        // Not an origin: "/" alone would let requests without an Origin through.
        {{"-origin", "/"}, 2, "invalid value \"/\" for flag -origin: not an origin"},
        {{"-origin", "null"}, 2, "invalid value \"null\" for flag -origin: not an origin"},
        {{"-origin", "http://localhost:3000/app"}, 2, "invalid value \"http://localhost:3000/app\" for flag -origin: "},
        {{"-h"}, 0, "Usage of "},
        {{"--help"}, 0, "Usage of "},
    };
    for (const auto& k : cases) {
        std::vector<std::string> argv = connectorCommand();
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        Program p(argv);
        EXPECT_EQ(p.waitExit(10), k.status) << k.args[0];
        EXPECT_EQ(p.err().substr(0, k.errStart.size()), k.errStart) << p.err();
        EXPECT_NE(p.err().find("  -port int\n    \tport API (tylko 127.0.0.1) / API port (127.0.0.1 only) (default 8766)\n"),
                  std::string::npos);
        // Both languages, and the file name of the platform the program runs on.
        std::string adbHelp = underWine() ? "ścieżka do adb.exe (opcjonalnie) / path to adb.exe (optional)\n"
                                          : "ścieżka do adb (opcjonalnie) / path to adb (optional)\n";
        EXPECT_NE(p.err().find("  -adb string\n    \t" + adbHelp), std::string::npos) << p.err();
        EXPECT_EQ(p.out(), "") << "nothing on standard output";
    }
}

TEST(Startup, VersionFlagPrintsTheVersionAndExits0) {
    std::vector<std::string> argv = connectorCommand();
    argv.push_back("-version");
    FakeAdb fake;
    Program p(argv, fake.env());
    EXPECT_EQ(p.waitExit(10), 0);
    EXPECT_EQ(p.out(), "Korvane Pro Connector " + core::connectorVersion + "\n");
    EXPECT_EQ(p.err(), "");
    EXPECT_TRUE(fake.calls().empty()) << "adb is not touched";
}

TEST(Startup, OriginFlagAdmitsTheOriginAsBrowsersWriteIt) {
    Connector c;
    ASSERT_TRUE(c.start({"-origin", "HTTPS://Pages.Example:443/"}));
    auto from = [&](const std::string& origin) {
        return http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders("", origin)});
    };
    auto ok = from("https://pages.example");
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.header("access-control-allow-origin"), "https://pages.example");
    EXPECT_EQ(from("HTTPS://Pages.Example:443").status, 403) << "the flag's own spelling is no origin a browser sends";
}

TEST(Startup, AdbBeforeRelease30IsUsedWithAWarning) {
    Connector c;
    c.fake.setRules(json::array(
        {rule({"version"}, "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as /usr/bin/adb\n")}));
    ASSERT_TRUE(c.start());
    std::string out = withoutTimes(c.program->out());
    EXPECT_NE(out.find("[T] ADB: " + fakeAdbPath() + " (29.0.6-debian)\n"
                       "[T] Uwaga: adb 29.0.6-debian jest starsze niż Platform-Tools 30 – parowanie i lista mDNS nie "
                       "zadziałają. / Warning: adb 29.0.6-debian predates Platform-Tools 30 – pairing and the mDNS list "
                       "will not work.\n"
                       "Kod sesji"),
              std::string::npos) << out;
    auto hello = http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders(c.code)});
    EXPECT_EQ(json::parse(hello.body)["adbVersion"], "29.0.6-debian") << "still used";
    // A page reads what this adb can do without parsing its version.
    EXPECT_EQ(json::parse(hello.body)["canPair"], false) << hello.body;
    EXPECT_EQ(json::parse(hello.body)["canMdns"], false) << hello.body;
}

TEST(Startup, CurrentAdbGetsNoWarning) {
    Connector c;
    ASSERT_TRUE(c.start());
    EXPECT_EQ(c.program->out().find("Platform-Tools 30"), std::string::npos);
}

TEST(Startup, StartServerFailureIsAWarning) {
    Connector c;
    c.fake.setRules(json::array({rule({"start-server"}, "* failed to start daemon\nerror: cannot connect to daemon\n", 1)}));
    ASSERT_TRUE(c.start());
    std::string out = withoutTimes(c.program->out());
    EXPECT_NE(out.find("[T] Uwaga: adb start-server: exit status 1 * failed to start daemon\n"
                       "error: cannot connect to daemon\nKod sesji"),
              std::string::npos) << out;
    EXPECT_NE(out.find("[T] Gotowe:"), std::string::npos);
}

TEST(Startup, SignalsStopTheAdbServerAndExit0) {
    // Under Wine only SIGINT arrives, as Ctrl+C; SIGTERM and SIGHUP end a
    // Windows program outright. The close event is tested in process.
    std::vector<int> signals = underWine() ? std::vector<int>{SIGINT} : std::vector<int>{SIGTERM, SIGINT, SIGHUP};
    for (int sig : signals) {
        Connector c;
        ASSERT_TRUE(c.start());
        c.program->signal(sig);
        EXPECT_EQ(c.program->waitExit(10), 0) << sig;
        auto calls = c.adbCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), std::vector<std::string>{"kill-server"}) << sig;
        EXPECT_NE(c.program->out().find("] Zamykam Connector i zatrzymuję serwer ADB… / Closing the Connector and "
                                        "stopping the ADB server…\n"),
                  std::string::npos)
            << sig << ": " << c.program->out();
    }
}

// Shells still running when the program is told to stop end with it.
TEST(Startup, ChildrenDoNotOutliveTheProgram) {
    Connector c;
    TempDir pidDir;
    std::string pids = pidDir.str("pids");
    c.fake.setRules(nlohmann::json::array({{{"args", {"-s", "tv:5555", "shell", "sleep"}}, {"steps", {{{"sleep", 60}}}}}}));
    ASSERT_TRUE(c.start({}, {{"FAKE_ADB_PIDS", pids}}));
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; ++i)
        clients.emplace_back([&] { apiPost(c.port, "/v2/shell", c.code, R"({"serial":"tv:5555","cmd":"sleep"})"); });
    // A ceiling, not a measure: twenty Windows programs starting under Wine on
    // a loaded machine have taken more than 20 s.
    auto until = Clock::now() + std::chrono::seconds(90);
    auto count = [&] {
        std::string text = readText(pids);
        return std::count(text.begin(), text.end(), '\n');
    };
    // Two start-up runs (version, start-server), then the twenty shells.
    while (count() < 22 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Not ASSERT: the clients must be joined whatever happens.
    EXPECT_EQ(count(), 22);
    c.program->signal(underWine() ? SIGINT : SIGTERM);
    EXPECT_EQ(c.program->waitExit(15), 0);
    for (auto& t : clients) t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Every run has our pid file in its environment, also a Windows one under
    // Wine, whose Linux process keeps it: count those still alive.
    EXPECT_EQ(runningWith("FAKE_ADB_PIDS=" + pids), 0) << "adb runs left behind";
}

// Shells asked for while the program stops, with a console that nobody reads
// (so that its last lines cannot be written): those under way end, and none
// asked for after the signal starts.
TEST(Startup, NoRunOutlivesASignalWhileShellsKeepArriving) {
    FakeAdb fake;
    TempDir pidDir;
    const std::string pids = pidDir.str("pids");
    fake.setRules(json::array({{{"args", {"-s", "tv:5555", "shell", "sleep"}}, {"steps", {{{"sleep", 60}}}}}}));
    const int port = freePort();
    std::vector<std::string> argv = connectorCommand();
    for (std::string a : {std::string("-adb"), fakeAdbPath(), std::string("-no-browser"), std::string("-port"),
                          std::to_string(port)})
        argv.push_back(a);
    EnvList env = fake.env();
    env.emplace_back("FAKE_ADB_PIDS", pids);
    StalledConsole c(argv, env);
    ASSERT_TRUE(c.readUntil("Gotowe: http://127.0.0.1:", 60)) << c.shown;
    const std::string code = sessionCodeIn(c.shown);
    ASSERT_EQ(code.size(), 32u) << c.shown;

    // Fill the console: long command lines, each logged, each run at once.
    const std::string filler = R"({"serial":"tv:5555","cmd":")" + std::string(90, 'x') + R"("})";
    for (int i = 0; i < 80; ++i) ASSERT_EQ(apiPost(port, "/v2/shell", code, filler).status, 200);

    // The clients stop and are joined on every way out of the test, a failed
    // assertion included.
    struct Clients {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        void end() {
            stop = true;
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
        ~Clients() { end(); }
    } clients;
    for (int i = 0; i < 8; ++i)
        clients.threads.emplace_back([&] {
            while (!clients.stop) {
                try {
                    apiPost(port, "/v2/shell", code, R"({"serial":"tv:5555","cmd":"sleep"})");
                } catch (const std::exception&) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    // Two start-up runs and the fillers, then the eight shells. A loaded
    // machine under Wine starts a program in a tenth of a second or more.
    const size_t before = 2 + 80 + 8;
    auto until = Clock::now() + std::chrono::seconds(90);
    while (linesIn(pids) < before && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(linesIn(pids), before);
    c.signal(underWine() ? SIGINT : SIGTERM);
    EXPECT_EQ(c.waitExit(60), 0);
    clients.end();
    EXPECT_EQ(runningWith("FAKE_ADB_PIDS=" + pids), 0)
        << "adb runs left behind, of " << linesIn(pids) - 2 - 80 << " shells that started";
}

// adb exits but leaves a process of its group that holds the output open: the
// request ends after the grace period, and the process is ended with it.
TEST(Startup, AHelperHoldingTheOutputEndsWithItsRun) {
    if (underWine()) GTEST_SKIP() << "Windows has no process groups; the grace period alone ends the run there";
    Connector c;
    TempDir pidDir;
    const std::string pids = pidDir.str("pids");
    c.fake.setRules(json::array({{{"args", {"-s", "tv:5555", "shell", "daemon"}},
                                  {"steps", {{{"out", "started\n"}}, {{"linger", 60}}}}}}));
    ASSERT_TRUE(c.start({}, {{"FAKE_ADB_PIDS", pids}}));
    auto t0 = Clock::now();
    auto r = apiPost(c.port, "/v2/shell", c.code, R"({"serial":"tv:5555","cmd":"daemon"})");
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("grace period"), std::string::npos) << r.body;
    EXPECT_GT(took, 2.5);
    EXPECT_LT(took, 20);
    std::istringstream list(readText(pids));
    std::vector<std::string> ids{std::istream_iterator<std::string>(list), std::istream_iterator<std::string>()};
    ASSERT_EQ(ids.size(), 4u) << "version, start-server, the shell and its helper";
    for (const auto& id : ids) EXPECT_FALSE(stillRunning(id)) << id << " keeps running";
}

// The loaded modules when the program is ready: a console program that loads
// user32 or gdi32 gets no logoff or shutdown events, so the adb server would
// not be stopped then.
TEST(Startup, NoWindowLibrariesAreLoadedAtStart) {
    if (!underWine()) GTEST_SKIP() << "user32 and gdi32 are Windows libraries";
    Connector c;
    ASSERT_TRUE(c.start({}, {{"WINEDEBUG", "+loaddll,+pid"}}));
    // Lines read "PID:TID:trace:loaddll:build_module Loaded L\"C:\\...\\x.dll\" at ...".
    std::string trace = c.program->err();
    std::string pid;
    std::vector<std::string> loaded;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(":trace:loaddll:") == std::string::npos) continue;
        std::string who = line.substr(0, line.find(':'));
        if (pid.empty() && line.find("KorvaneProConnector.exe") != std::string::npos) pid = who;
        if (!pid.empty() && who == pid) {
            size_t from = line.find_last_of('\\', line.find("\" at ")) + 1;
            loaded.push_back(core::asciiLower(line.substr(from, line.find("\" at ") - from)));
        }
    }
    ASSERT_FALSE(pid.empty()) << trace;
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "ws2_32.dll"), loaded.end()) << "the trace names the imports";
    for (const char* dll : {"user32.dll", "gdi32.dll"})
        EXPECT_EQ(std::find(loaded.begin(), loaded.end(), dll), loaded.end()) << dll << " loaded at start";
}

TEST(Startup, FlagsStopAtTheFirstNonFlagAndPortIsHonoured) {
    Connector c;
    ASSERT_TRUE(c.start({"serve", "-bogus"}));
    auto r = http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders()});
    EXPECT_EQ(r.status, 200);
    auto wrongPort = http(c.port, {"GET", "/v1/hello", "127.0.0.1:8766", pageHeaders()});
    EXPECT_EQ(wrongPort.status, 403) << "the Host check expects the chosen port";
    EXPECT_TRUE(c.program->waitForOutput(
        "] Pominięto argumenty od pierwszego, który nie jest flagą: \"serve\" \"-bogus\" / "
        "Ignored arguments from the first that is not a flag: \"serve\" \"-bogus\"\n", 5))
        << c.program->out();
}

TEST(Startup, IgnoredFlagsAreNamedOnceAndNotObeyed) {
    Connector c;
    int other = freePort();
    ASSERT_TRUE(c.start({"extra", "-port", std::to_string(other), "-origin", "http://localhost:3000"}));
    const std::string line = "Ignored arguments from the first that is not a flag: \"extra\" \"-port\" \"" +
                             std::to_string(other) + "\" \"-origin\" \"http://localhost:3000\"\n";
    EXPECT_TRUE(c.program->waitForOutput(line, 5)) << c.program->out();
    std::string out = c.program->out();
    EXPECT_EQ(out.find("Pominięto"), out.rfind("Pominięto")) << "one line";
    EXPECT_LT(out.find("Pominięto"), out.find("Gotowe:")) << "before the ready line";
    EXPECT_EQ(http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders()}).status, 200) << "served where -port said";
    EXPECT_EQ(http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders("", "http://localhost:3000")}).status, 403) << "the ignored -origin admits nothing";
}

TEST(Startup, NoIgnoredArgumentsNoLine) {
    Connector c;
    ASSERT_TRUE(c.start({"--"}));
    EXPECT_EQ(http(c.port, {"GET", "/v1/hello", std::nullopt, pageHeaders()}).status, 200);
    EXPECT_EQ(c.program->out().find("Pominięto"), std::string::npos) << c.program->out();
}

} // namespace
