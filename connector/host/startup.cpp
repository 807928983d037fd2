#include "host/startup.h"

#include <optional>
#include <set>
#include <thread>
#include <variant>

#include "adb/provision.h"
#include "core/format.h"
#include "core/log.h"
#include "core/product.h"
#include "core/text.h"
#include "core/thread_start.h"
#include "gateway/origin.h"
#include "gateway/server.h"
#include "gateway/session.h"
#include "host/flags.h"
#include "host/init_process.h"
#include "host/routes.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace host {

using core::say;

std::string banner() {
    const std::string rule(62, '=');
    return rule + "\n" +
           " Korvane Pro Connector " + core::connectorVersion + "  –  Korvane Pro for Android by Quelm\n"
           " Łączy stronę Korvane Pro z telewizorem / Androidem przez Wi-Fi (ADB).\n"
           " Connects the Korvane Pro page to your Android TV over Wi-Fi (ADB).\n"
           " Nie zamykaj tego okna podczas pracy. / Keep this window open.\n" +
           rule + "\n";
}

void releaseOnExit(std::shared_ptr<adb::Runs> runs, adb::AdbRunner lastAdb, std::shared_ptr<devices::Uploads> files) {
    platform::waitShutdownSignal();
    // The adb server on port 5037 may be shared with other tools of the PC:
    // the user is told that it stops with us.
    say("Zamykam Connector i zatrzymuję serwer ADB… / Closing the Connector and stopping the ADB server…");
    // Shells still running would outlive us, and so would those asked for
    // while the last lines are written: from here on none starts.
    runs->endAll();
    lastAdb(core::Seconds(4), {"kill-server"});
    // Uploads and pulled files under way: their runs have ended.
    files->clear();
    core::flushLog();
    platform::exitNow(0);
}

namespace {

// The window stays open until the user has read why the program ends.
int failAfterEnter(const std::string& line) {
    say("%s", {line});
    say("Naciśnij Enter, aby zamknąć. / Press Enter to exit.");
    platform::waitForEnter();
    return 1;
}

// Reading stops at the first non-flag: a flag typed after it would
// otherwise be lost without a word.
void sayIgnored(const std::vector<std::string>& ignored) {
    if (ignored.empty()) return;
    std::string named;
    for (const auto& a : ignored) {
        if (!named.empty()) named += ' ';
        named += core::format("%q", {a});
    }
    say("Pominięto argumenty od pierwszego, który nie jest flagą: %s / "
        "Ignored arguments from the first that is not a flag: %s",
        {named, named});
}

// The API port, before anything touches adb: a second copy stops here (after
// opening the page), and so does a port that cannot be listened on at all.
std::variant<gateway::Listener, int> reserveApiPort(const Options& opt) {
    auto listener = gateway::reservePort(opt.port);
    if (listener) return std::move(*listener);
    if (listener.error().kind != core::ErrorKind::InUse)
        return failAfterEnter(core::format("BŁĄD / ERROR: nie można nasłuchiwać na 127.0.0.1:%d / cannot listen on "
                                           "127.0.0.1:%d: %v",
                                           {opt.port, opt.port, listener.error()}));
    say("Port %d jest zajęty – Connector już działa? Otwieram stronę. / Port busy – already running?", {opt.port});
    if (!opt.noBrowser) platform::openBrowser(core::productPageUrl);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return 0;
}

void sayAdb(const adb::FoundAdb& found) {
    say("ADB: %s (%s)", {found.path, found.version});
    if (found.beforeRelease30)
        say("Uwaga: adb %s jest starsze niż Platform-Tools 30 – parowanie i lista mDNS nie zadziałają. / "
            "Warning: adb %s predates Platform-Tools 30 – pairing and the mDNS list will not work.",
            {found.version, found.version});
}

void showSessionCode(const std::string& code) {
    platform::writeStdout("Kod sesji / Session code: " + code + "\n" +
                          "Wpisz kod tylko na stronie Korvane Pro. Ważny 8 godzin lub do zamknięcia programu.\n"
                          "Enter the code only on the Korvane Pro page. Valid for 8 hours or until the Connector "
                          "closes.\n");
}

// From here on Ctrl+C and closing the window stop the adb server first.
// Without that the program could not stop in order: it does not serve, and
// the status is 1.
std::optional<int> watchForShutdown(const std::shared_ptr<adb::Runs>& runs, const adb::AdbRunner& runAdb,
                                    const std::string& adbPath, const std::shared_ptr<devices::Uploads>& files) {
    auto noShutdownWatch = [&](const core::Error& why) {
        say("Nie można przechwycić sygnałów zamknięcia / Could not set up the shutdown signals: %v", {why});
        runAdb(core::Seconds(4), {"kill-server"});
        core::flushLog();
        return 1;
    };
    if (auto subscribed = platform::subscribeShutdownSignals(); !subscribed) return noShutdownWatch(subscribed.error());
    if (!core::startDetachedThread(releaseOnExit, runs, adb::runAdbLast(adbPath, runs), files))
        return noShutdownWatch(core::makeError("no thread for the shutdown watcher"));
    return std::nullopt;
}

} // namespace

int runConnector(const std::string& program, const std::vector<std::string>& args) {
    // Before anything else: the built-in origins and the process-wide state.
    std::set<std::string> origins{gateway::productPageOrigin(), "http://localhost:8765", "http://127.0.0.1:8765"};
    initProcess();

    // The command line; a help flag or a mistake ends the program here.
    auto flags = parseFlags(program, args);
    if (flags.exitStatus) {
        if (!flags.output.empty()) platform::writeStdout(flags.output);
        if (!flags.message.empty()) platform::writeStderr(flags.message);
        return *flags.exitStatus;
    }
    const Options& opt = flags.options;
    if (!opt.origin.empty()) origins.insert(opt.origin);

    // The console's title and code page, then the banner.
    platform::consoleSetup("Korvane Pro Connector " + core::connectorVersion);
    platform::writeStdout(banner());
    sayIgnored(opt.ignored);

    auto reserved = reserveApiPort(opt);
    if (auto* status = std::get_if<int>(&reserved)) return *status;
    gateway::Listener& listener = std::get<gateway::Listener>(reserved);

    // A usable adb, found or downloaded.
    auto found = adb::findOrDownloadAdb(opt.adb);
    if (!found) return failAfterEnter(core::format("BŁĄD / ERROR: %v", {found.error()}));
    sayAdb(*found);
    // Every run of this program's, so that none outlives it.
    auto runs = std::make_shared<adb::Runs>();
    const adb::AdbRunner runAdb = adb::runAdb(found->path, runs);

    // The adb server; a failure is only a warning.
    auto started = runAdb(core::Seconds(30), {"start-server"});
    if (started.err) say("Uwaga: adb start-server: %v %s", {*started.err, core::trimSpace(started.out)});

    // The session code, shown on the console only.
    auto session = gateway::createSession(gateway::SteadyClock::now());
    if (!session) {
        say("Nie udało się wygenerować kodu sesji / Could not generate session code: %v", {session.error()});
        return 0;
    }
    showSessionCode(session->code);

    // From here on requests write lines: they go to the console's own writer.
    core::setLogOutput({platform::localTimeOfDay, platform::writeStdout, true});
    // Files that travel to and from devices; what a crash left is removed.
    auto files = std::make_shared<devices::Uploads>(transferFolder(), std::to_string(opt.port) + "-");
    files->clear();
    if (auto failed = watchForShutdown(runs, runAdb, found->path, files)) return *failed;

    gateway::GuardConfig config;
    config.apiPort = int(opt.port);
    config.allowedOrigins = origins;
    config.session = *session;
    gateway::App app = buildApp(config, runAdb, {found->version, !found->beforeRelease30, !found->beforeRelease30},
                                {adb::runAdbWith(found->path, runs), runAdb, files});

    say("Gotowe: http://127.0.0.1:%d – wróć do strony Korvane Pro. / Ready – go back to the page.", {opt.port});
    if (!opt.noBrowser) platform::openBrowser(core::productPageUrl);

    // Serve on the reserved socket until it fails.
    core::Error stopped = gateway::serve(listener, app);
    say("Serwer zatrzymany: %v", {stopped});
    // Runs that requests started would outlive the program.
    runs->endAll();
    files->clear();
    return 0;
}

} // namespace host
