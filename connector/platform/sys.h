#pragma once
// The only door to the operating system. Everything here has one POSIX
// implementation (sys_posix.cpp) and one Windows implementation
// (sys_windows.cpp); CMake picks one. Paths and texts are UTF-8.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace sys {

using Millis = std::chrono::milliseconds;

// ---- processes -----------------------------------------------------------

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
};

// Starts exe with args (each one argument, no shell), standard input at end of
// file, standard output and error on one new pipe, no console window. No
// other descriptor or handle of ours reaches the child. A missing executable
// is an error of kind NotFound.
core::Result<Process> spawnPiped(const std::string& exe, const std::vector<std::string>& args);

enum class ReadStatus { Data, Eof, Timeout, Failed };
// Waits up to `wait` for output and appends what is there to `into`.
ReadStatus readOutput(Process& p, std::string& into, Millis wait);

// Waits up to `wait` for the child to exit; the status once it has.
std::optional<ExitStatus> waitExit(Process& p, Millis wait);
void killProcess(Process& p);

// Starts exe detached: not waited for, output discarded, failures ignored.
void startDetached(const std::string& exe, const std::vector<std::string>& args);

// ---- the program's own command line and socket --------------------------

// The program's name and arguments, as UTF-8. On Windows they are read from
// the wide command line, not from the narrow argv.
std::vector<std::string> arguments(int argc, char** argv);

// Settings for the API's listening socket before it is bound: the port is
// taken for this program alone (on POSIX a quick restart may rebind it).
core::Status prepareListener(std::intptr_t nativeSocket);

// ---- console and signals -------------------------------------------------

void consoleSetup(const std::string& title);
void writeStdout(std::string_view text);  // one write; failures ignored
void writeStderr(std::string_view text);
std::string localTimeOfDay();  // "HH:MM:SS", local wall clock
// Reads standard input until a line end, end of input or an error.
void waitForEnter();

// Routes the interrupt and termination signals (and the closing of the
// program's window) into a queue of one; `waitShutdownSignal` takes from it.
void subscribeShutdownSignals();
void waitShutdownSignal();

[[noreturn]] void exitNow(int status);

// Hands memory that was freed back to the system (after a large reply, so
// that the program does not stay at its peak size).
void returnFreeMemory();

// ---- browser, random, environment, paths ---------------------------------

void openBrowser(const std::string& url);
core::Result<std::string> randomBytes(size_t n);

bool isWindows();
std::optional<std::string> getEnv(const std::string& name);  // unset or empty: nullopt
std::optional<std::string> homeDir();
std::optional<std::string> executablePath();
// The command lookup of the shell: an absolute path, or nullopt. Results that
// would come from the working folder count as failure.
std::optional<std::string> lookPath(const std::string& name);
char pathSeparator();

struct FileInfo {
    bool exists = false;
    bool isDir = false;
};
FileInfo statPath(const std::string& path);  // follows links
core::Status makeDirs(const std::string& path);  // with parents, mode 0755
core::Status renameReplace(const std::string& from, const std::string& to);
core::Status makeExecutable(const std::string& path);  // mode 0755; nothing to do on Windows

// A file opened for writing; closed when it goes away, or earlier by close().
class File {
public:
    explicit File(std::intptr_t handle) : handle_(handle) {}
    File(File&& o) noexcept : handle_(std::exchange(o.handle_, -1)) {}
    File& operator=(File&& o) noexcept {
        if (this != &o) {
            close();
            handle_ = std::exchange(o.handle_, -1);
        }
        return *this;
    }
    ~File() { close(); }
    std::intptr_t handle() const { return handle_; }
    void close();  // errors are ignored

private:
    std::intptr_t handle_ = -1;
};
// Created when missing, truncated when present, mode 0666.
core::Result<File> createTruncate(const std::string& path);
core::Status writeAll(File& f, std::string_view data);

// ---- network interfaces ---------------------------------------------------

struct InterfaceAddress {
    std::vector<unsigned char> bytes;  // 4 or 16
    bool hasMask = false;
};
struct Interface {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::vector<InterfaceAddress> addresses;
};
// nullopt when the list cannot be had.
std::optional<std::vector<Interface>> interfaces();

// The system resolver's name for an IPv4 address (blocking); nullopt when none.
std::optional<std::string> reverseLookup(const std::string& ipv4);

} // namespace sys
