#pragma once
// Finding a usable adb at start-up, or downloading Platform-Tools into the
// per-user data folder and installing the adb files from it.
#include <string>
#include <vector>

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
};

// Probes the candidates and returns the first usable one. When there is none
// it writes the download lines, downloads and probes the installed adb; errors
// are the ones start-up shows.
core::Result<FoundAdb> findOrDownloadAdb(const std::string& flagPath);

} // namespace adb
