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
    std::string str(const std::string& leaf = "") const { return leaf.empty() ? path.string() : (path / leaf).string(); }
};

void writeText(const fs::path& p, const std::string& text);
std::string readText(const fs::path& p);

} // namespace testing_support
