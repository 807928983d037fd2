#pragma once
// Downloading the Platform-Tools archive and installing the adb files.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace adb {

inline constexpr long long kMaxArchiveBytes = 209'715'200;  // 200 MiB held in memory
inline constexpr long long kMaxFileBytes = 104'857'600;     // 100 MiB per installed file
inline constexpr int kMinInstalledFiles = 3;

// The console byte counter of one download.
struct progress {
    std::int64_t total = -1;  // announced length, -1 when none
    std::int64_t n = 0;
    std::chrono::steady_clock::time_point last{};  // long ago: the first block prints

    // Takes every block whole; prints at most every 400 ms when the length is known.
    size_t Write(std::string_view block);
};

// Downloads `url` and installs the adb files into folder/platform-tools.
core::Status downloadTools(const std::string& folder, const std::string& url);

// Installs the adb files of a zip archive held in memory into dir.
core::Status installArchive(const std::string& archive, const std::string& dir);

} // namespace adb
