/*
 * Gives tests objects that change something outside themselves, such as a folder, an environment
 * variable or descriptor 1, and put it back in their destructors, so a test that returns early
 * still cleans up. FakeAdb and CaptureStdout keep their files in a TempDir of their own.
 */
#include "support/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "korvane-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    const char* cur = std::getenv(name.c_str());
    // An unset variable and an empty one both leave `old` empty; `had` tells them apart, so the
    // destructor knows whether to set or unset.
    had = cur != nullptr;
    if (had) old = cur;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had) ::setenv(name.c_str(), old.c_str(), 1);
    else ::unsetenv(name.c_str());
}

void FakeAdb::setRules(const nlohmann::json& rules) const {
    writeText(scenarioPath(), nlohmann::json{{"rules", rules}}.dump());
}

std::vector<std::vector<std::string>> FakeAdb::calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(recordPath());
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
    return out;
}

std::vector<std::pair<std::string, std::string>> FakeAdb::env() const {
    return {{"FAKE_ADB_SCENARIO", scenarioPath()}, {"FAKE_ADB_RECORD", recordPath()}};
}

nlohmann::json rule(std::vector<std::string> args, std::string out, int exitCode) {
    return {{"args", args}, {"steps", nlohmann::json::array({{{"out", out}}})}, {"exit", exitCode}};
}

} // namespace testing_support

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

CaptureStdout::CaptureStdout() {
    int fd = ::open(dir.str("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The real stdout has to be duplicated before dup2 replaces descriptor 1, or nothing could
    // bring it back.
    saved = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
}

CaptureStdout::~CaptureStdout() { text(); }

std::string CaptureStdout::text() {
    if (saved >= 0) {
        ::dup2(saved, 1);
        ::close(saved);
        // Marks stdout as restored, so a later call, the destructor's included, just reads the
        // file.
        saved = -1;
    }
    return readText(dir.path / "stdout");
}

} // namespace testing_support
