#include "host/startup.h"

#include <set>
#include <thread>

#include "adb/provision.h"
#include "adb/runner.h"
#include "adb/version.h"
#include "core/curl_init.h"
#include "core/text.h"
#include "gateway/pages.h"
#include "gateway/routes.h"
#include "gateway/server.h"
#include "gateway/session.h"
#include "host/console.h"
#include "host/flags.h"
#include "host/patterns.h"
#include "platform/sys.h"

namespace host {

std::string banner() {
    const std::string rule(62, '=');
    return rule + "\n" +
           " Korvane Pro Connector " + gateway::connectorVersion + "  –  Korvane Pro for Android by Quelm\n"
           " Łączy stronę Korvane Pro z telewizorem / Androidem przez Wi-Fi (ADB).\n"
           " Connects the Korvane Pro page to your Android TV over Wi-Fi (ADB).\n"
           " Nie zamykaj tego okna podczas pracy. / Keep this window open.\n" +
           rule + "\n";
}

void releaseOnExit() {
    sys::waitShutdownSignal();
    adb::runAdb(core::Seconds(4), {"kill-server"});
    sys::exitNow(0);
}

int runConnector(const std::string& program, const std::vector<std::string>& args) {
    // 1. Allowed origins and the compiled patterns.
    std::set<std::string> origins{gateway::productPageOrigin(), "http://localhost:8765", "http://127.0.0.1:8765"};
    compilePatterns();
    core::ensureCurl();

    // 2. The command line.
    auto flags = parseFlags(program, args);
    if (flags.exitStatus) {
        sys::writeStderr(flags.message);
        return *flags.exitStatus;
    }
    const Options& opt = flags.options;
    if (!opt.origin.empty()) {
        std::string origin = opt.origin;
        while (!origin.empty() && origin.back() == '/') origin.pop_back();
        origins.insert(origin);
    }

    // 3, 4. Console and banner.
    sys::consoleSetup("Korvane Pro Connector " + gateway::connectorVersion);
    sys::writeStdout(banner());

    // 5. The port, before anything touches adb: a second copy stops here.
    auto listener = gateway::reservePort(opt.port);
    if (!listener) {
        say("Port %d jest zajęty – Connector już działa? Otwieram stronę. / Port busy – already running?", {opt.port});
        if (!opt.noBrowser) sys::openBrowser(gateway::productPageUrl);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return 0;
    }

    // 6, 7. adb.
    if (auto st = adb::findOrDownloadAdb(opt.adb); !st) {
        say("BŁĄD / ERROR: %v", {st.error()});
        say("Naciśnij Enter, aby zamknąć. / Press Enter to exit.");
        sys::waitForEnter();
        return 1;
    }
    say("ADB: %s (%s)", {adb::adbPath, adb::adbVersion});

    // 8. The adb server; a failure is only a warning.
    auto started = adb::runAdb(core::Seconds(30), {"start-server"});
    if (started.err) say("Uwaga: adb start-server: %v %s", {*started.err, core::trimSpace(started.out)});

    // 9, 10. The session code.
    auto session = gateway::createSession(gateway::SteadyClock::now());
    if (!session) {
        say("Nie udało się wygenerować kodu sesji / Could not generate session code: %v", {session.error()});
        return 0;
    }
    sys::writeStdout("Kod sesji / Session code: " + session->code + "\n" +
                     "Wpisz kod tylko na stronie Korvane Pro. Ważny 8 godzin lub do zamknięcia programu.\n"
                     "Enter the code only on the Korvane Pro page. Valid for 8 hours or until the Connector closes.\n");

    // 11. The router with its routes.
    gateway::GuardConfig config;
    config.apiPort = int(opt.port);
    config.allowedOrigins = origins;
    config.session = *session;

    // 12. The shutdown watcher.
    sys::subscribeShutdownSignals();
    std::thread(releaseOnExit).detach();

    // 13. The server: the guard around the router.
    gateway::Handler app = gateway::buildApp(config, adb::runAdb);

    // 14, 15.
    say("Gotowe: http://127.0.0.1:%d – wróć do strony Korvane Pro. / Ready – go back to the page.", {opt.port});
    if (!opt.noBrowser) sys::openBrowser(gateway::productPageUrl);

    // 16, 17.
    core::Error stopped = gateway::serve(*listener, app);
    say("Serwer zatrzymany: %v", {stopped});
    return 0;
}

} // namespace host
