#include "adb/provision.h"

#include "adb/download.h"
#include "adb/names.h"
#include "adb/runner.h"
#include "adb/version.h"
#include "core/format.h"
#include "core/path.h"
#include "core/log.h"
#include "platform/sys.h"

namespace adb {

const ToolNames& toolNames() { return sys::isWindows() ? windowsNames : linuxNames; }

namespace {
std::string join(std::initializer_list<std::string_view> parts) { return core::joinPath(parts, sys::pathSeparator()); }

std::string folderOf(const std::string& path) {
    char sep = sys::pathSeparator();
    size_t cut = path.find_last_of(sep == '\\' ? "\\/" : "/");
    if (cut == std::string::npos) return ".";
    return core::cleanPath(path.substr(0, cut + 1), sep);
}

std::string installedAdb() { return join({dataDir(), "platform-tools", toolNames().exe}); }
} // namespace

std::string dataDir() {
    if (auto local = sys::getEnv("LOCALAPPDATA")) return join({*local, "KorvanePro"});
    if (auto home = sys::homeDir()) return join({*home, ".korvane-pro"});
    return ".korvane-pro";
}

std::vector<std::string> adbCandidates(const std::string& flagPath) {
    const ToolNames& names = toolNames();
    std::vector<std::string> out;
    if (!flagPath.empty()) out.push_back(flagPath);
    if (auto self = sys::executablePath()) out.push_back(join({folderOf(*self), "platform-tools", names.exe}));
    for (const char* env : {"ANDROID_HOME", "ANDROID_SDK_ROOT"})
        if (auto v = sys::getEnv(env)) out.push_back(join({*v, "platform-tools", names.exe}));
    if (auto base = sys::getEnv(names.sdkBaseEnv)) {
        std::string sdk = *base;
        for (const auto& part : names.sdkSubpath) sdk = join({sdk, part});
        out.push_back(join({sdk, "platform-tools", names.exe}));
    }
    if (auto found = sys::lookPath("adb")) out.push_back(*found);
    out.push_back(installedAdb());
    return out;
}

core::Result<FoundAdb> findOrDownloadAdb(const std::string& flagPath) {
    for (const auto& candidate : adbCandidates(flagPath)) {
        auto probe = adbUsable(candidate);
        if (probe.usable) return FoundAdb{candidate, probe.version};
    }
    core::say("Nie znaleziono ADB – pobieram Android SDK Platform-Tools od Google (ok. 7 MB)…");
    core::say("Downloading Android SDK Platform-Tools from Google (%s)", {platformToolsNotesPage});

    std::string folder = core::cleanPath(dataDir(), sys::pathSeparator());
    if (auto st = downloadTools(folder, toolNames().archiveUrl); !st)
        return core::fail(core::errorf("pobieranie ADB nie powiodło się: %w", {st.error()}));

    std::string installed = installedAdb();
    auto probe = adbUsable(installed);
    if (!probe.usable) return core::fail("pobrane " + toolNames().exe + " nie działa");
    core::say("Zapisano w %s", {folderOf(installed)});
    return FoundAdb{installed, probe.version};
}

} // namespace adb
