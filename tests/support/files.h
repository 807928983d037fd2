#pragma once
// Small helpers for tests: scratch folders, files, environment, the fake adb.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// Sets an environment variable for the life of the object (unsets with nullptr).
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
};

// A scenario for the fake adb and the record of its calls, in a scratch folder.
struct FakeAdb {
    TempDir dir;
    std::string scenarioPath() const { return dir.str("scenario.json"); }
    std::string recordPath() const { return dir.str("record.jsonl"); }
    void setRules(const nlohmann::json& rules) const;  // the "rules" array
    std::vector<std::vector<std::string>> calls() const;
    // FAKE_ADB_SCENARIO and FAKE_ADB_RECORD pointing here.
    std::vector<std::pair<std::string, std::string>> env() const;
};

// A rule that plays the given stdout text and exit status for an argument vector.
nlohmann::json rule(std::vector<std::string> args, std::string out, int exitCode = 0);

} // namespace testing_support

namespace testing_support {

// Sends file descriptor 1 into a file while alive; `text()` reads what came.
struct CaptureStdout {
    TempDir dir;
    int saved = -1;
    CaptureStdout();
    ~CaptureStdout();
    std::string text();  // restores stdout and returns the captured bytes
};

} // namespace testing_support
