#pragma once
// Scratch folders and whole-file reads and writes for tests.
#include <filesystem>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // As UTF-8 text, also on Windows.
    std::string str(const std::string& leaf = "") const;
};

// Paths as UTF-8 text and back; on Windows path::string() would use the ANSI code page.
std::string utf8(const fs::path& p);
fs::path fromUtf8(const std::string& s);

void writeText(const fs::path& p, const std::string& text);
std::string readText(const fs::path& p);

} // namespace testing_support
