// The four file routes beside adb alone, measured in one run: Debian's adb 29
// and a server of its own on a private port, two emulated devices, and the
// connector started with -adb /usr/bin/adb. One device is on bare loopback,
// where adb moves hundreds of MB/s: the stress case. The other paces files'
// bytes to a TV's Wi-Fi (--rate), where a user meets the routes. Each figure
// of the connector is taken in turns with the same adb command run directly
// on a file already on disk, so that the machine's slow and fast moments
// touch both alike. The connector's resident size is sampled every 20 ms
// while it works. Prints "name value" lines that scripts/bench.sh puts in a
// table. Everything stays on loopback.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/process.h"
#include "support/zip_builder.h"
#include "timed_runs.h"

using namespace testing_support;
using namespace bench;

namespace {

const size_t kBig = size_t(256) << 20;

// The connector as the page reaches it: its port, session code and pid.
struct Api {
    int port = 0;
    std::string code;
    int pid = -1;
    std::string head(const std::string& method, const std::string& target, std::uintmax_t length, bool body) const {
        std::string h = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nOrigin: http://localhost:8765\r\nX-Korvane-Pro: 1\r\nX-Korvane-Session: " + code +
                        "\r\nConnection: close\r\n";
        if (body) h += "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) + "\r\n";
        return h + "\r\n";
    }
};

int fail(const char* what, const Exchange& x) {
    std::fprintf(stderr, "%s: status %d\n%s\n%s\n", what, x.status, x.head.c_str(), x.start.c_str());
    return 1;
}

// An emulated device that adb is connected to, with the files its runs move:
// `size` bytes of noise, an APK of the same size, and a copy of the noise on
// the device to pull. Its figures are printed with `prefix`.
struct Peer {
    std::string prefix;
    std::string serial;
    fs::path root;  // the device's work folder
    size_t size = 0;
    std::string bin, apk;
    std::string pullFrom = "/data/local/tmp/to-pull.bin";
};

void writeFiles(const Peer& p) {
    std::string bytes = noise(p.size);
    std::ofstream(p.bin, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(p.size - 200);
    std::string zip = buildZip({{"AndroidManifest.xml", "<manifest/>", false}, {"classes.dex", bytes, false}});
    std::ofstream(p.apk, std::ios::binary).write(zip.data(), std::streamsize(zip.size()));
    fs::create_directories(p.root / "data/local/tmp");
    fs::copy_file(p.bin, p.root / "data/local/tmp/to-pull.bin");
}

struct Figures {
    double installDirect = 0, pushDirect = 0, pullDirectRate = 0;  // adb alone: seconds, bytes/s
    long peak = 0;                                                   // the connector's resident KiB
};

// Install, push and pull of `peer`'s files, `runs` of each side in turns,
// the side that goes first changing each time; prints the medians.
bool measureFiles(const Api& api, const Peer& peer, int runs, Figures& fig) {
    const char* pre = peer.prefix.c_str();
    const std::string& serial = peer.serial;
    // Uploads: the connector's time is split where the last byte of the body
    // left the page: before it, the upload's write; after it, mostly adb's
    // run and the reply.
    struct Upload {
        const char* name;
        std::string file;
        std::vector<std::string> direct;
        std::string target;
        std::string landed;  // the device's copy, removed after each run
        double* directMedian;
    } uploads[] = {
        {"install", peer.apk, {"-s", serial, "install", "-r", peer.apk}, "/v2/install?serial=" + serial,
         utf8(peer.root / "installed"), &fig.installDirect},
        {"push", peer.bin, {"-s", serial, "push", peer.bin, "/data/local/tmp/pushed.bin"},
         "/v2/push?serial=" + serial + "&path=/data/local/tmp/pushed.bin", utf8(peer.root / "data/local/tmp/pushed.bin"),
         &fig.pushDirect},
    };
    for (const auto& u : uploads) {
        std::vector<double> direct, routed, sent, after;
        long peak = 0;
        const std::uintmax_t size = fs::file_size(u.file);
        for (int i = 0; i < 2 * runs; ++i) {
            if (oursAt(i)) {
                Sampler rss(api.pid);
                Exchange x = pageRequest(api.port, api.head("POST", u.target, size, true), u.file);
                if (x.status != 200 || x.start.find("\"error\"") != std::string::npos) return !fail(u.name, x);
                routed.push_back(x.doneAt);
                sent.push_back(x.sentAt);
                after.push_back(x.doneAt - x.sentAt);
                peak = std::max(peak, rss.peak());
            } else {
                auto t0 = Clock::now();
                Run r = runAdb(u.direct);
                if (!r.ok) {
                    std::fprintf(stderr, "adb %s: %s\n", u.name, r.out.c_str());
                    return false;
                }
                direct.push_back(seconds(t0));
            }
            // The device's copy goes, so that each run writes a new file.
            if (fs::is_directory(u.landed))
                for (const auto& e : fs::directory_iterator(u.landed)) fs::remove(e.path());
            else
                fs::remove(u.landed);
        }
        std::printf("%s%s_direct_s %.3f\n%s%s_routed_s %.3f\n%s%s_body_sent_s %.3f\n%s%s_after_body_s %.3f\n"
                    "%s%s_rss_peak_kib %ld\n",
                    pre, u.name, median(direct), pre, u.name, median(routed), pre, u.name, median(sent), pre, u.name,
                    median(after), pre, u.name, peak);
        *u.directMedian = median(direct);
        fig.peak = std::max(fig.peak, peak);
    }

    // Pull: the rate to the last byte of the reply beside adb pull's to its
    // exit. The reply's head comes once adb's run has ended, so the time
    // splits there into adb's run and the streaming of the file.
    std::vector<double> direct, routed, waited, streamed;
    long peak = 0;
    const std::string back = peer.bin + ".back";
    for (int i = 0; i < 2 * runs; ++i) {
        if (oursAt(i)) {
            Sampler rss(api.pid);
            Exchange x = pageRequest(api.port, api.head("GET", "/v2/pull?serial=" + serial + "&path=" + peer.pullFrom, 0, false));
            if (x.status != 200 || x.bytes != peer.size) return !fail("pull", x);
            routed.push_back(double(peer.size) / x.doneAt);
            waited.push_back(x.headAt);
            streamed.push_back(x.doneAt - x.headAt);
            peak = std::max(peak, rss.peak());
        } else {
            auto t0 = Clock::now();
            Run r = runAdb({"-s", serial, "pull", peer.pullFrom, back});
            double took = seconds(t0);
            if (!r.ok || fs::file_size(back) != peer.size) {
                std::fprintf(stderr, "adb pull: %s\n", r.out.c_str());
                return false;
            }
            direct.push_back(double(peer.size) / took);
            fs::remove(back);
        }
    }
    std::printf("%spull_direct_mib_s %.1f\n%spull_routed_mib_s %.1f\n%spull_head_s %.3f\n%spull_streamed_s %.3f\n"
                "%spull_rss_peak_kib %ld\n",
                pre, median(direct) / (1 << 20), pre, median(routed) / (1 << 20), pre, median(waited), pre,
                median(streamed), pre, peak);
    fig.pullDirectRate = median(direct);
    fig.peak = std::max(fig.peak, peak);
    return true;
}

// An emulated device on a loopback port of its own, `extra` among its
// options, that the adb server is connected to.
std::unique_ptr<Program> startDevice(const Peer& peer, const std::string& log, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{EMULATED_DEVICE_PATH, "--listen", peer.serial, "--workdir", utf8(peer.root), "--log", log};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto device = std::make_unique<Program>(argv);
    if (!device->waitForOutput("ready", 10)) {
        std::fprintf(stderr, "the emulated device did not start: %s\n", device->err().c_str());
        return nullptr;
    }
    if (auto c = runAdb({"connect", peer.serial});
        c.out != "connected to " + peer.serial + "\n" || !runAdb({"-s", peer.serial, "wait-for-device"}).ok) {
        std::fprintf(stderr, "adb did not connect to %s: %s\n", peer.serial.c_str(), c.out.c_str());
        return nullptr;
    }
    return device;
}

} // namespace

int main() {
    if (::access(kRealAdb, X_OK) != 0) {
        std::fprintf(stderr, "Debian's adb (%s) is needed\n", kRealAdb);
        return 1;
    }
    TempDir home, appData, local, deviceDir;
    int serverPort = freePort(), apiPort = freePort();
    // The bench's adb runs and the connector share one adb server on a port
    // of their own; the uploads go to a folder of this run. Proxies point at
    // loopback, where nothing answers, should anything try to download.
    EnvList env{{"HOME", home.str()}, {"ANDROID_ADB_SERVER_PORT", std::to_string(serverPort)},
                {"LOCALAPPDATA", appData.str()}, {"https_proxy", "http://127.0.0.1:9"},
                {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"ALL_PROXY", "http://127.0.0.1:9"}};
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    for (const char* k : {"ANDROID_HOME", "ANDROID_SDK_ROOT", "ADB_SERVER_SOCKET", "no_proxy", "NO_PROXY"}) ::unsetenv(k);

    // Two devices: one on bare loopback, where adb moves hundreds of MB/s
    // and what the connector adds weighs most, and one behind a link of
    // kWifiMBps, a good Wi-Fi 5 TV, with a smaller file so that its runs stay short.
    const double kWifiMBps = 40;
    Peer loop{"", "127.0.0.1:" + std::to_string(freePort()), deviceDir.path / "root", kBig, local.str("big.bin"),
              local.str("app.apk")};
    Peer wifi{"wifi_", "127.0.0.1:" + std::to_string(freePort()), deviceDir.path / "wifi-root", size_t(64) << 20,
              local.str("wifi.bin"), local.str("wifi.apk")};
    struct ServerStop {
        ~ServerStop() { runAdb({"kill-server"}); }
    } serverStop;
    runAdb({"start-server"});
    // The files, on disk before anything is timed: an APK is a ZIP, here one
    // stored entry of noise.
    writeFiles(loop);
    writeFiles(wifi);
    auto loopDevice = startDevice(loop, deviceDir.str("services.log"));
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", kWifiMBps);
    auto wifiDevice = startDevice(wifi, deviceDir.str("wifi-services.log"), {"--rate", rate});
    if (!loopDevice || !wifiDevice) return 1;

    Program connector({CONNECTOR_PATH, "-adb", kRealAdb, "-no-browser", "-port", std::to_string(apiPort)});
    if (!connector.waitForOutput("Gotowe:", 30)) {
        std::fprintf(stderr, "the connector did not start:\n%s%s", connector.out().c_str(), connector.err().c_str());
        return 1;
    }
    const Api api{apiPort, sessionCodeIn(connector.out()), connector.pid()};
    const int pid = api.pid;
    const std::string& serial = loop.serial;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rssStart = residentKiB(pid);
    std::printf("rss_start_kib %ld\n", rssStart);

    const int runs = 3;
    Figures loopFigures;
    double cpu0 = cpuSeconds(loopDevice->pid());
    if (!measureFiles(api, loop, runs, loopFigures)) return 1;
    // Each run moves the file once: both sides of install, push and pull.
    const double moved = 3.0 * 2 * runs;
    // The device's CPU per 64 MiB moved, beside the paced device's below: a
    // link that waited by spinning would show there.
    const double per64MiB = double(size_t(64) << 20);
    std::printf("device_cpu_ms_per_64mib %.0f\n",
                (cpuSeconds(loopDevice->pid()) - cpu0) * 1e3 / (moved * double(loop.size) / per64MiB));
    long peakAll = loopFigures.peak;

    // Screenshots: 20 of each in turns; what the route adds is the median of
    // the differences of pairs taken one after the other.
    {
        std::vector<double> direct, routed, added;
        long peak = 0;
        Sampler rss(pid);
        for (int i = 0; i < 20; ++i) {
            auto t0 = Clock::now();
            Run r = runAdb({"-s", serial, "exec-out", "screencap", "-p"});
            double plain = seconds(t0);
            Exchange x = pageRequest(apiPort, api.head("GET", "/v2/screenshot?serial=" + serial, 0, false));
            if (!r.ok || !r.out.starts_with("\x89PNG")) {
                std::fprintf(stderr, "adb exec-out screencap: %s\n", r.out.c_str());
                return 1;
            }
            if (x.status != 200 || !x.start.starts_with("\x89PNG") || x.bytes != r.out.size()) return fail("screenshot", x);
            direct.push_back(plain);
            routed.push_back(x.doneAt);
            added.push_back(x.doneAt - plain);
        }
        peak = rss.peak();
        std::printf("screenshot_direct_ms %.2f\nscreenshot_routed_ms %.2f\nscreenshot_added_ms %.2f\n"
                    "screenshot_rss_peak_kib %ld\n",
                    median(direct) * 1e3, median(routed) * 1e3, median(added) * 1e3, peak);
        peakAll = std::max(peakAll, peak);
    }

    // The same over the paced link. adb alone can be no faster than the
    // link: were it, the device would not be pacing, and the figures would
    // say nothing of a TV on Wi-Fi.
    Figures wifiFigures;
    cpu0 = cpuSeconds(wifiDevice->pid());
    const auto wifiStart = Clock::now();
    if (!measureFiles(api, wifi, runs, wifiFigures)) return 1;
    const double wifiCpu = cpuSeconds(wifiDevice->pid()) - cpu0;
    std::printf("wifi_device_cpu_ms_per_64mib %.0f\nwifi_device_busy_pct %.1f\n",
                wifiCpu * 1e3 / (moved * double(wifi.size) / per64MiB), 100 * wifiCpu / seconds(wifiStart));
    const double mb = double(wifi.size) / 1e6;
    const double linkRates[] = {mb / wifiFigures.installDirect, mb / wifiFigures.pushDirect, wifiFigures.pullDirectRate / 1e6};
    std::printf("wifi_link_mb_s %.1f\nwifi_install_direct_mb_s %.1f\nwifi_push_direct_mb_s %.1f\nwifi_pull_direct_mb_s %.1f\n",
                kWifiMBps, linkRates[0], linkRates[1], linkRates[2]);
    for (double r : linkRates)
        if (!(r <= kWifiMBps * 1.05)) {
            std::fprintf(stderr, "adb alone moved %.1f MB/s over a link of %.1f MB/s: the device does not pace\n", r,
                         kWifiMBps);
            return 1;
        }
    peakAll = std::max(peakAll, wifiFigures.peak);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("rss_peak_kib %ld\nrss_after_kib %ld\n", peakAll, residentKiB(pid));
    size_t left = 0;
    if (fs::exists(appData.path / "KorvanePro/uploads"))
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(appData.path / "KorvanePro/uploads")) ++left;
    std::printf("uploads_left %zu\n", left);
    connector.signal(SIGINT);
    connector.waitExit(10);
    return 0;
}
