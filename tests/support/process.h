#pragma once
// Runs the built connector (or any program) as a user would, with its output
// in files the test can read while it runs.
#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_adb.h"

namespace testing_support {

using EnvList = std::vector<std::pair<std::string, std::string>>;

int freePort();

// An address of 127.0.0.0/8, picked at random, on which nothing holds `port`:
// for a test of a fixed port (Cast's 8008) that another run may use at the
// same time on another address. Empty when none was found.
std::string loopbackAddressFreeOn(unsigned short port);

// A /proc entry whose process still runs: neither gone nor a zombie.
bool processRunning(const std::string& procEntry);

// What the black-box tests run: this build's connector and fake adb or, when
// KORVANE_WINDOWS_BUILD names a Windows build folder, its .exe files under Wine.
bool underWine();
std::vector<std::string> connectorCommand();  // the program and what starts it
std::string connectorPath();
std::string fakeAdbPath();

// Under Wine a program's sockets live in its wineserver's network namespace.
// A program that must run in a namespace of its own gets a prefix of its own:
// a linked copy of the suite's ($WINEPREFIX) at `where`, whose wineserver is
// started inside that namespace. Returns false when there is no suite prefix.
bool copyWinePrefix(const std::string& where);
void stopWinePrefix(const std::string& prefix);

// A program whose standard output is a pipe of one page (its read end in
// `out`, close-on-exec), its input and error output /dev/null: for a console
// that the test stops reading. `env` as for Program. pid -1 when it did not start.
struct PipedChild {
    int pid = -1;
    int out = -1;
};
PipedChild spawnWithStdoutPipe(std::vector<std::string> argv, const EnvList& env);

// Reads `fd` into `seen`, at most `chunk` bytes at a time, until `seen` holds
// `needle`, the pipe ends or `seconds` pass; whether it holds it.
bool readPipeUntil(int fd, std::string& seen, const std::string& needle, double seconds, size_t chunk = 65536);

// This process's address space in use (VmSize), in bytes; 0 when unknown.
size_t addressSpaceInUse();

// The session code the connector printed; empty when it printed none.
std::string sessionCodeIn(const std::string& consoleOutput);

class Program {
public:
    // argv[0] is the executable path; `env` overrides (or with an empty
    // value, removes) variables of the test's own environment.
    Program(std::vector<std::string> argv, const EnvList& env = {}, const std::string& workDir = "");
    ~Program();
    Program(const Program&) = delete;

    std::string out() const;
    std::string err() const;
    // Waits until standard output holds `needle`.
    bool waitForOutput(const std::string& needle, double seconds) const;
    std::optional<int> waitExit(double seconds);  // exit status, nullopt if still running
    void signal(int sig) const;
    int pid() const { return pid_; }

private:
    TempDir dir_;
    int pid_ = -1;
    std::optional<int> status_;
};

// The connector with the fake adb, -no-browser and a free port; waits for the ready line.
struct Connector {
    FakeAdb fake;
    int port = freePort();
    bool openBrowser = false;  // start as a user does, without -no-browser
    std::string code;
    std::unique_ptr<Program> program;

    // Starts it; `extraArgs` come after the standard ones. A failure says
    // why (the program's output); a test must not go on without it.
    [[nodiscard]] ::testing::AssertionResult start(std::vector<std::string> extraArgs = {}, EnvList env = {});
    std::vector<std::vector<std::string>> adbCalls() const { return fake.calls(); }
};

} // namespace testing_support
