#pragma once
// Finding a usable adb at start-up, or downloading Platform-Tools into the
// per-user data folder and installing the adb files from it.
#include <string>
#include <vector>

#include "adb/version.h"
#include "core/error.h"

namespace adb {

// The per-user data folder; not created here.
std::string dataDir();

// The places probed for adb, in order, duplicates kept.
std::vector<std::string> adbCandidates(const std::string& flagPath);

// The adb executable in use and its version text.
struct FoundAdb {
    std::string path;
    std::string version;
    bool beforeRelease30 = false;  // usable, but it cannot pair or list mDNS services
};

// The console line for a -adb path that is passed over: the path and why.
std::string flagPathSkippedLine(const std::string& path, const Usable& probe);

// Probes the candidates and returns the first usable one that can pair; a
// -adb path that is not usable gets one console line saying why, and one that
// is usable is taken even when it cannot pair. When only adb older than
// Platform-Tools 30 is found, or none, it writes the download lines,
// downloads `archiveUrl` and probes the installed adb; a failed download
// falls back to the old adb, saying so, and is an error (the one start-up
// shows) only when there is none.
core::Result<FoundAdb> findOrDownloadAdb(const std::string& flagPath, const std::string& archiveUrl);

// The same, with Google's current Platform-Tools for this platform.
core::Result<FoundAdb> findOrDownloadAdb(const std::string& flagPath);

} // namespace adb
