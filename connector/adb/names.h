#pragma once
// The names that differ between the Windows and the Linux Platform-Tools.
#include <string>
#include <vector>

namespace adb {

struct ToolNames {
    std::string exe;                     // "adb.exe" / "adb"
    std::string archiveUrl;              // platformToolsUrl
    std::vector<std::string> installed;  // archive entries that are installed
    std::string sdkBaseEnv;              // the folder under which Android Studio puts its SDK
    std::vector<std::string> sdkSubpath; // ... and the path below it
};

inline const std::string platformToolsNotesPage = "developer.android.com/tools/releases/platform-tools";

inline const ToolNames windowsNames{
    "adb.exe",
    "https://dl.google.com/android/repository/platform-tools-latest-windows.zip",
    {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll", "NOTICE.txt", "source.properties"},
    "LOCALAPPDATA",
    {"Android", "Sdk"},
};

inline const ToolNames linuxNames{
    "adb",
    "https://dl.google.com/android/repository/platform-tools-latest-linux.zip",
    {"adb", "NOTICE.txt", "source.properties"},
    "HOME",
    {"Android", "Sdk"},
};

// The names of the platform the program runs on.
const ToolNames& toolNames();

} // namespace adb
