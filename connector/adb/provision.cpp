#include "adb/provision.h"

#include <optional>

#include "adb/download.h"
#include "adb/names.h"
#include "adb/runner.h"
#include "adb/version.h"
#include "core/format.h"
#include "core/path.h"
#include "core/log.h"
#include "platform/files.h"
#include "platform/system.h"

namespace adb {

const ToolNames& toolNames() { return platform::isWindows() ? windowsNames : linuxNames; }

namespace {
std::string join(std::initializer_list<std::string_view> parts) { return core::joinPath(parts, platform::pathSeparator()); }

std::string folderOf(const std::string& path) {
    char sep = platform::pathSeparator();
    size_t cut = path.find_last_of(sep == '\\' ? "\\/" : "/");
    if (cut == std::string::npos) return ".";
    return core::cleanPath(path.substr(0, cut + 1), sep);
}

std::string installedAdb() { return join({dataDir(), "platform-tools", toolNames().exe}); }
} // namespace

std::string dataDir() {
    if (auto local = platform::getEnv("LOCALAPPDATA")) return join({*local, "KorvanePro"});
    if (auto home = platform::homeDir()) return join({*home, ".korvane-pro"});
    return ".korvane-pro";
}

std::vector<std::string> adbCandidates(const std::string& flagPath) {
    const ToolNames& names = toolNames();
    std::vector<std::string> out;
    if (!flagPath.empty()) out.push_back(flagPath);
    if (auto self = platform::executablePath()) out.push_back(join({folderOf(*self), "platform-tools", names.exe}));
    for (const char* env : {"ANDROID_HOME", "ANDROID_SDK_ROOT"})
        if (auto v = platform::getEnv(env)) out.push_back(join({*v, "platform-tools", names.exe}));
    if (auto base = platform::getEnv(names.sdkBaseEnv)) {
        std::string sdk = *base;
        for (const auto& part : names.sdkSubpath) sdk = join({sdk, part});
        out.push_back(join({sdk, "platform-tools", names.exe}));
    }
    if (auto found = platform::lookPath("adb")) out.push_back(*found);
    out.push_back(installedAdb());
    return out;
}

std::string flagPathSkippedLine(const std::string& path, const Usable& probe) {
    std::string pl, en;
    switch (probe.why) {
    case Unusable::NotFound: pl = "nie ma takiego pliku"; en = "no such file"; break;
    case Unusable::Folder: pl = "to jest folder"; en = "it is a folder"; break;
    case Unusable::DoesNotRun:
        pl = "nie daje się uruchomić (" + probe.runError + ")";
        en = "it does not run (" + probe.runError + ")";
        break;
    case Unusable::NoVersion: pl = "nie podaje wersji adb"; en = "it prints no adb version"; break;
    case Unusable::TooOld:
        pl = "za stare (" + probe.version + ", potrzebne 1.0.41 lub nowsze)";
        en = "too old (" + probe.version + ", 1.0.41 or later needed)";
        break;
    case Unusable::None:
    case Unusable::Empty: pl = "nie nadaje się"; en = "not usable"; break;
    }
    return core::format("Pomijam -adb \"%s\": %s; szukam dalej. / Skipping -adb \"%s\": %s; looking elsewhere.",
                        {path, pl, path, en});
}

namespace {
// The download lines: why, then from where.
void sayDownloading(const std::optional<FoundAdb>& old) {
    if (!old) {
        core::say("Nie znaleziono ADB – pobieram Android SDK Platform-Tools od Google (ok. 7 MB)…");
    } else {
        core::say("%s (%s) nie umie parować ani szukać mDNS – pobieram aktualne Android SDK Platform-Tools od Google "
                  "(ok. 7 MB)… / cannot pair or list mDNS services – downloading current Platform-Tools",
                  {old->path, old->version});
    }
    core::say("Downloading Android SDK Platform-Tools from Google (%s)", {platformToolsNotesPage});
}

// Downloads and probes the installed adb; the error is the one start-up shows.
core::Result<FoundAdb> downloadAdb(const std::string& archiveUrl) {
    std::string folder = core::cleanPath(dataDir(), platform::pathSeparator());
    if (auto st = downloadTools(folder, archiveUrl); !st)
        return core::fail(core::errorf("pobieranie ADB nie powiodło się: %w", {st.error()}));
    std::string installed = installedAdb();
    auto probe = adbUsable(installed);
    if (!probe.usable) return core::fail("pobrane " + toolNames().exe + " nie działa");
    core::say("Zapisano w %s", {folderOf(installed)});
    return FoundAdb{installed, probe.version, probe.beforeRelease30};
}
} // namespace

core::Result<FoundAdb> findOrDownloadAdb(const std::string& flagPath, const std::string& archiveUrl) {
    // Usable, but without pair and mdns: taken only when nothing newer is found.
    std::optional<FoundAdb> old;
    bool first = true;
    for (const auto& candidate : adbCandidates(flagPath)) {
        bool named = first && !flagPath.empty();
        first = false;
        auto probe = adbUsable(candidate);
        if (probe.usable) {
            FoundAdb found{candidate, probe.version, probe.beforeRelease30};
            // The user's own choice wins, even one that cannot pair.
            if (!probe.beforeRelease30 || named) return found;
            if (!old) old = std::move(found);
            continue;
        }
        // The user named this one: say why it is not taken.
        if (named) core::say("%s", {flagPathSkippedLine(flagPath, probe)});
    }
    sayDownloading(old);
    auto downloaded = downloadAdb(archiveUrl);
    if (downloaded || !old) return downloaded;
    // The old adb still does everything but pairing and the mDNS list.
    core::say("BŁĄD / ERROR: %v", {downloaded.error()});
    core::say("Używam %s / Using %s", {old->path, old->path});
    return *old;
}

core::Result<FoundAdb> findOrDownloadAdb(const std::string& flagPath) {
    return findOrDownloadAdb(flagPath, toolNames().archiveUrl);
}

} // namespace adb
