#pragma once
// Child processes: adb runs with their output on a pipe, and detached
// programs (the browser). One POSIX unit (process_posix.cpp) and one Windows
// unit (process_windows.cpp); CMake picks one. Paths and texts are UTF-8.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace platform {

using Millis = std::chrono::milliseconds;

// A started child and the read end of the pipe that carries its standard
// output and standard error. It owns both: when it goes away the pipe is
// closed and a child still running is killed and reaped. Each platform unit
// defines State with what it needs per child.
class Process {
public:
    struct State;
    explicit Process(std::unique_ptr<State> state);
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

struct ExitStatus {
    long long code = 0;  // exit code, valid when signal == 0
    int signal = 0;      // POSIX only: the signal that ended the child
    bool lost = false;   // POSIX only: it ended, but another waiter took its status
};

// Starts exe with args (each one argument, no shell), standard input at end of
// file, standard output and error on one new pipe, no console window. No
// other descriptor or handle of ours reaches the child. A missing executable
// is an error of kind NotFound; arguments past the system's limit for one
// command line are refused before anything starts.
// With `errorsTo`, standard error goes to that file instead (created or
// truncated, readable by the user alone), so that the pipe carries the
// child's standard output alone, byte for byte.
struct SpawnOptions {
    std::string errorsTo;
};
core::Result<Process> spawnPiped(const std::string& exe, const std::vector<std::string>& args,
                                 const SpawnOptions& options = {});

enum class ReadStatus { Data, Eof, Timeout, Failed };
// Waits up to `wait` for output and appends what is there to `into`. Only the
// end of the channel is Eof; a read of no bytes is Data.
ReadStatus readOutput(Process& p, std::string& into, Millis wait);

// Waits up to `wait` for the child to exit; the status once it has.
std::optional<ExitStatus> waitExit(Process& p, Millis wait);
// Kills the child and, on POSIX, every process left in its group, also after
// the child itself has exited: its pid stays ours until the Process goes.
void killProcess(Process& p);

// Starts exe detached: not waited for, output discarded, failures ignored.
void startProgram(const std::string& exe, const std::vector<std::string>& args);

// Opens url in the user's browser, detached; failures ignored.
void openBrowser(const std::string& url);

} // namespace platform
