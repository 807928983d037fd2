#pragma once
// For the POSIX process unit: the start of a piped child, what a detached
// program's posix_spawn needs, built step by step, and the argument limits.
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>

namespace platform {

// exe and args as posix_spawn's argv; it points into them.
std::vector<char*> argvOf(const std::string& exe, const std::vector<std::string>& args);

// Each posix_spawn_* call's result, checked in order; the first failure wins.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actionsReady = false, attrReady = false;
    int error = 0;
    const char* step = "";

    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void check(int rc, const char* what);
    // Children start with default signal handling and nothing blocked,
    // whatever the connector has set up for itself.
    void resetSignals(short extraFlags);
    void open(int fd, const char* path, int flags);
    // Nothing else of ours (the API socket, other runs' pipes) may reach adb,
    // whose server outlives us.
    void closeRest();
};

// How a piped child starts: what it reads, where it writes, and whether it
// leads a group of its own. Every descriptor here is ours and stays open.
struct ChildPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    int input = -1;   // becomes the child's standard input
    int output = -1;  // becomes its standard output, and its standard error unless `errors` is set
    int errors = -1;  // becomes its standard error
    bool groupOfItsOwn = false;
};

// Starts the child as vfork does: it runs in our memory, on a stack of this
// thread's that is kept for the next start, until it has called execve; this
// thread waits until then. No other descriptor of ours reaches it, every
// signal is back at its default and none is blocked. The child's pid, or the
// errno of the step that failed (the child is then reaped).
struct Started {
    int pid = -1;
    int error = 0;
};
Started startChild(const ChildPlan& plan);

// Why exe with args would not fit the system's limits for one command line,
// or nullopt when it fits.
std::optional<std::string> pastArgumentLimit(const std::string& exe, const std::vector<std::string>& args);

} // namespace platform
