// Debian's adb 29 and a server of its own against the emulated device, with
// no connector between them: files pushed arrive byte for byte and come back
// the same, an install keeps the package the device was sent, a screenshot
// is a PNG that decodes, and each failure prints what adb 29 prints for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "support/file_bytes.h"
#include "support/process.h"
#include "support/zip_builder.h"

using namespace testing_support;

namespace {

const char* kRealAdb = "/usr/bin/adb";

struct AdbRun {
    int status = -1;  // -1: still running after its time
    std::string out, err;
};

// The largest resident size a process has had (VmHWM), in bytes; 0 when unknown.
size_t peakResident(int pid) {
    std::string status = readText("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

struct DeviceFiles : ::testing::Test {
    TempDir home, deviceDir, local;
    fs::path root = deviceDir.path / "root";  // the device's "/"
    int serverPort = freePort();
    std::vector<std::unique_ptr<Program>> devices;

    EnvList env() { return {{"HOME", home.str()}, {"ANDROID_ADB_SERVER_PORT", std::to_string(serverPort)}}; }
    void SetUp() override {
        if (underWine()) GTEST_SKIP() << "Debian's adb is a Linux program";
        ASSERT_TRUE(fs::exists(kRealAdb)) << "Debian's adb package is needed";
        fs::create_directories(root / "data/local/tmp");
        fs::create_directories(root / "sdcard");
    }
    void TearDown() override {
        if (underWine()) return;
        Program kill({kRealAdb, "kill-server"}, env());
        kill.waitExit(10);
    }
    AdbRun adb(std::vector<std::string> args, double seconds = 60) {
        args.insert(args.begin(), {kRealAdb, "-P", std::to_string(serverPort)});
        Program p(args, env(), local.str());
        auto status = p.waitExit(seconds);
        return {status.value_or(-1), p.out(), p.err()};
    }
    // An emulated device on a loopback port that adb is connected to; its serial.
    std::string device(std::vector<std::string> extra = {}) {
        int port = freePort();
        std::string serial = "127.0.0.1:" + std::to_string(port);
        std::vector<std::string> argv{EMULATED_DEVICE_PATH, "--listen", serial, "--workdir", utf8(root),
                                      "--log", deviceDir.str("services.log")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        devices.push_back(std::make_unique<Program>(argv));
        EXPECT_TRUE(devices.back()->waitForOutput("ready", 10));
        auto connected = adb({"connect", serial});
        EXPECT_EQ(connected.out, "connected to " + serial + "\n") << connected.err;
        // connect may return before the handshake is through.
        EXPECT_EQ(adb({"-s", serial, "wait-for-device"}, 30).status, 0);
        return serial;
    }
    std::string services() { return readText(deviceDir.path / "services.log"); }
    // The .apk files the package manager kept, and anything else left in its folder.
    std::vector<std::string> installed() {
        std::vector<std::string> names;
        if (fs::exists(root / "installed"))
            for (const auto& e : fs::directory_iterator(root / "installed")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DeviceFiles, PushedAndPulledBytesAreTheOriginals) {
    std::string serial = device();
    struct Case {
        std::string name;
        size_t size;
        std::string printed;  // what adb says of a file that went well
    } cases[] = {
        {"empty.bin", 0, ": 1 file pushed, 0 skipped.\n"},  // no rate for nothing
        {"few.txt", 7, ": 1 file pushed, 0 skipped. "},
        {"big.bin", 64u << 20, ": 1 file pushed, 0 skipped. "},  // 1024 DATA pieces of 64 KiB, both ways
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeNoise(local.path / c.name, c.size);
        auto pushed = adb({"-s", serial, "push", c.name, "/data/local/tmp/" + c.name});
        EXPECT_EQ(pushed.status, 0) << pushed.out << pushed.err;
        EXPECT_EQ(pushed.out.rfind(c.name + c.printed, 0), 0u) << pushed.out;
        EXPECT_EQ(fs::file_size(root / "data/local/tmp" / c.name), c.size);
        EXPECT_TRUE(sameBytes(local.path / c.name, root / "data/local/tmp" / c.name)) << "the bytes that reached the device";

        auto pulled = adb({"-s", serial, "pull", "/data/local/tmp/" + c.name, "back-" + c.name});
        EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
        EXPECT_NE(pulled.out.find("/data/local/tmp/" + c.name + ": 1 file pulled, 0 skipped."), std::string::npos) << pulled.out;
        EXPECT_TRUE(sameBytes(local.path / c.name, local.path / ("back-" + c.name))) << "the bytes pulled back";
        EXPECT_NE(services().find("sync STA2 /data/local/tmp/" + c.name + "\nsync SEND /data/local/tmp/" + c.name + ","),
                  std::string::npos) << services();
    }
    // Files travel in pieces: the device never held the 64 MiB file. A
    // sanitizer's own memory (its quarantine alone is 256 MiB) would swamp it.
    size_t peak = peakResident(devices.back()->pid());
    EXPECT_GT(peak, 0u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak, size_t(32) << 20) << "the emulated device's peak resident size";
#endif
}

// Device paths are files of the work folder; the folders above a new file
// are made, an existing folder takes the file under its own name, and ".."
// stops at the device's root.
TEST_F(DeviceFiles, PushLandsWhereTheDevicePathSaysInsideTheWorkFolder) {
    std::string serial = device();
    writeText(local.path / "f.txt", "file");
    struct Case {
        std::string target;
        fs::path landed;
    } cases[] = {
        {"/sdcard/Download/new/f.txt", root / "sdcard/Download/new/f.txt"},
        {"/data/local/tmp/", root / "data/local/tmp/f.txt"},
        {"/../escape.txt", root / "escape.txt"},
        {"/sdcard/../../../data/./up.txt", root / "data/up.txt"},
    };
    for (const auto& c : cases) {
        auto r = adb({"-s", serial, "push", "f.txt", c.target});
        EXPECT_EQ(r.status, 0) << c.target << ": " << r.out << r.err;
        EXPECT_EQ(readText(c.landed), "file") << c.target;
    }
    EXPECT_FALSE(fs::exists(deviceDir.path / "escape.txt")) << "outside the device's root";
    EXPECT_FALSE(fs::exists(deviceDir.path / "data")) << "outside the device's root";
}

// adb 29 prints the errors of push and pull on standard output, not on its
// error output, and exits with 1.
TEST_F(DeviceFiles, FailedTransfersPrintAdbsWords) {
    std::string serial = device();
    writeText(local.path / "few.txt", "few");
    fs::create_directories(local.path / "sub");
    writeText(local.path / "sub/adir", "a file named like the device's folder");
    writeText(root / "data/local/tmp/few.txt", "on the device");
    fs::create_directories(root / "data/local/tmp/adir");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"pull", "/data/local/tmp/missing.bin", "x.bin"},
         "adb: error: failed to stat remote object '/data/local/tmp/missing.bin': No such file or directory\n"},
        {{"push", "few.txt", "/data/local/tmp/few.txt/inner"},
         "adb: error: stat failed when trying to push to /data/local/tmp/few.txt/inner: Not a directory\n"},
        // A folder where the device should write a file: the device's own words after "remote".
        {{"push", "sub/adir", "/data/local/tmp/"},
         "adb: error: failed to copy 'sub/adir' to '/data/local/tmp/adir': remote couldn't create file: Is a directory\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-s", serial};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = adb(args);
        EXPECT_EQ(r.status, 1) << c.args[1] << ": " << r.out << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
    }
    EXPECT_FALSE(fs::exists(local.path / "x.bin")) << "nothing pulled";
    EXPECT_EQ(readText(root / "data/local/tmp/few.txt"), "on the device") << "a failed push changes nothing";
    EXPECT_TRUE(fs::is_directory(root / "data/local/tmp/adir"));
}

TEST_F(DeviceFiles, InstallSendsTheWholeApkAndKeepsIt) {
    std::string serial = device();
    std::string noise(300 * 1024, '\0');  // stored, so the package spans several stream pieces
    std::mt19937 rng(7);
    for (auto& ch : noise) ch = char(rng());
    std::string apk = buildZip({{"AndroidManifest.xml", "<manifest/>"}, {"classes.dex", noise, false}});
    writeText(local.path / "app.apk", apk);
    auto r = adb({"-s", serial, "install", "-r", "app.apk"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Performing Streamed Install\nSuccess\n");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(services().find("exec:cmd package 'install' '-r' -S " + std::to_string(apk.size()) + "\n"), std::string::npos)
        << services();
    ASSERT_EQ(installed(), std::vector<std::string>{"1.apk"});
    EXPECT_TRUE(sameBytes(local.path / "app.apk", root / "installed/1.apk")) << "the package the device kept";
}

// The package manager's refusals reach adb's error output after its own
// words; nothing is kept.
TEST_F(DeviceFiles, AFailedInstallPrintsThePackageManagersFailure) {
    std::string apk = buildZip({{"AndroidManifest.xml", "<manifest/>"}});
    struct Case {
        std::vector<std::string> option;
        std::string content;
        std::string err;
    } cases[] = {
        {{"--install-fail", "INSTALL_FAILED_VERSION_DOWNGRADE"}, apk,
         "adb: failed to install app.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"},
        {{"--install-fail", "INSTALL_FAILED_OLDER_SDK: Requires newer sdk version #30 (current version is #28)"}, apk,
         "adb: failed to install app.apk: Failure [INSTALL_FAILED_OLDER_SDK: Requires newer sdk version #30 (current "
         "version is #28)]\n"},
        {{}, "plain text, no zip", "adb: failed to install app.apk: Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "},
        {{}, "", "adb: failed to install app.apk: Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "},
        // A ZIP is checked before any other reason.
        {{"--install-fail", "INSTALL_FAILED_VERSION_DOWNGRADE"}, "MZ not a zip",
         "adb: failed to install app.apk: Failure [INSTALL_PARSE_FAILED_NOT_APK: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        std::string serial = device(c.option);
        writeText(local.path / "app.apk", c.content);
        auto r = adb({"-s", serial, "install", "-r", "app.apk"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "Performing Streamed Install\n");
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(installed(), std::vector<std::string>{}) << "nothing kept, no session file left";
    }
}

// A device that goes away after the first 64 KiB of a file: adb fails, and
// neither side keeps half a file.
TEST_F(DeviceFiles, ADeviceLostHalfWayLeavesNoHalfFile) {
    std::string serial = device({"--drop-on", "install"});
    writeNoise(local.path / "install-up.bin", 1 << 20);
    writeNoise(root / "data/local/tmp/install-down.bin", 1 << 20);
    writeText(local.path / "app.apk", buildZip({{"classes.dex", std::string(1 << 20, 'x'), false}}));
    struct Case {
        std::vector<std::string> args;
        std::string out, err;  // what adb 29 prints at the start of each
        fs::path absent;
    } cases[] = {
        {{"push", "install-up.bin", "/data/local/tmp/install-up.bin"},
         "adb: error: failed to copy 'install-up.bin' to '/data/local/tmp/install-up.bin': couldn't read from device\n", "",
         root / "data/local/tmp/install-up.bin"},
        // adb 29 prints only its progress here, and removes what it had written.
        {{"pull", "/data/local/tmp/install-down.bin", "down.bin"}, "", "", local.path / "down.bin"},
        {{"install", "-r", "app.apk"}, "Performing Streamed Install\n", "adb: failed to install app.apk: ",
         root / "installed/1.apk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto r = adb({"-s", serial, c.args[0], c.args[1], c.args[2]});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(c.absent));
        adb({"disconnect", serial});
        ASSERT_EQ(adb({"connect", serial}).out, "connected to " + serial + "\n");
        ASSERT_EQ(adb({"-s", serial, "wait-for-device"}, 30).status, 0);
    }
    EXPECT_EQ(installed(), std::vector<std::string>{}) << "no session file left";
}

TEST_F(DeviceFiles, ScreencapIsAPngThatDecodesOrTheDevicesWords) {
    std::string serial = device();
    auto shot = adb({"-s", serial, "exec-out", "screencap", "-p"});
    EXPECT_EQ(shot.status, 0) << shot.err;
    EXPECT_EQ(shot.err, "");
    Png png = decodePng(shot.out);
    EXPECT_EQ(png.error, "");
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 36u);
    EXPECT_NE(services().find("exec:screencap '-p'\n"), std::string::npos) << services();

    // exec-out has no error stream and no exit status: the words are the output.
    std::string broken = device({"--screen-fail", "Capturing failed."});
    auto failed = adb({"-s", broken, "exec-out", "screencap", "-p"});
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.out, "Capturing failed.\n");
    EXPECT_NE(decodePng(failed.out).error, "");
}

} // namespace
