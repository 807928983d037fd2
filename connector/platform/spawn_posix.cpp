// The steps of a posix_spawn, and the system's limits for its arguments.
#include "platform/spawn_posix.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

extern char** environ;

namespace sys {

std::vector<char*> argvOf(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

void SpawnSetup::check(int rc, const char* what) {
    if (rc != 0 && error == 0) {
        error = rc;
        step = what;
    }
}

SpawnSetup::SpawnSetup() {
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    actionsReady = error == 0;
    check(posix_spawnattr_init(&attr), "posix_spawnattr_init");
    attrReady = error == 0;
}

SpawnSetup::~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
}

void SpawnSetup::resetSignals(short extraFlags) {
    if (error) return;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    check(posix_spawnattr_setsigmask(&attr, &none), "posix_spawnattr_setsigmask");
    check(posix_spawnattr_setsigdefault(&attr, &all), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setflags(&attr, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags)),
          "posix_spawnattr_setflags");
}

void SpawnSetup::pgroupOfItsOwn() {
    if (!error) check(posix_spawnattr_setpgroup(&attr, 0), "posix_spawnattr_setpgroup");
}

void SpawnSetup::open(int fd, const char* path, int flags) {
    if (!error) check(posix_spawn_file_actions_addopen(&actions, fd, path, flags, 0), "posix_spawn_file_actions_addopen");
}

void SpawnSetup::dup2(int from, int to) {
    if (!error) check(posix_spawn_file_actions_adddup2(&actions, from, to), "posix_spawn_file_actions_adddup2");
}

void SpawnSetup::closeRest() {
    if (!error) check(posix_spawn_file_actions_addclosefrom_np(&actions, 3), "posix_spawn_file_actions_addclosefrom_np");
}

// Linux takes one argument of at most 32 pages, its NUL included, and all
// arguments and the environment, with a pointer each, within ARG_MAX.
std::optional<std::string> pastArgumentLimit(const std::string& exe, const std::vector<std::string>& args) {
    const size_t perArgument = 32 * size_t(::sysconf(_SC_PAGESIZE));
    const long argMax = ::sysconf(_SC_ARG_MAX);
    size_t total = 0;
    bool fits = true;
    auto add = [&](size_t length) {
        total += length + 1 + sizeof(char*);
        fits = fits && length + 1 <= perArgument;
    };
    add(exe.size());  // the path
    add(exe.size());  // argv[0]
    for (const auto& a : args) add(a.size());
    if (!fits)
        return "an argument is longer than the system's limit of " + std::to_string(perArgument - 1) + " bytes";
    for (char** e = environ; *e; ++e) add(std::strlen(*e));
    if (argMax > 0 && total > size_t(argMax))
        return std::to_string(total) + " bytes with the environment, the system's limit is " + std::to_string(argMax);
    return std::nullopt;
}

} // namespace sys
