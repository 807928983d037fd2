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

// Probes the candidates; on success sets adbPath and adbVersion. On the way
// to a download it writes the download lines; errors are the ones start-up shows.
core::Status findOrDownloadAdb(const std::string& flagPath);

} // namespace adb
