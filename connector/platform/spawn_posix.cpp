// The steps of a posix_spawn, and the system's limits for its arguments.
#include "platform/spawn_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
// glibc's clone under its own name: ThreadSanitizer takes every call of
// "clone" for a fork, and its bookkeeping for the child would then run in our
// memory. The child here never reaches any code of the sanitizers.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace platform {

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

void SpawnSetup::open(int fd, const char* path, int flags) {
    if (!error) check(posix_spawn_file_actions_addopen(&actions, fd, path, flags, 0), "posix_spawn_file_actions_addopen");
}

void SpawnSetup::closeRest() {
    if (!error) check(posix_spawn_file_actions_addclosefrom_np(&actions, 3), "posix_spawn_file_actions_addclosefrom_np");
}

namespace {

// The kernel's form of a sigaction; all zero is the default action with no
// flags and an empty mask, whatever the order of its fields on this machine.
struct KernelSigaction {
    unsigned long words[4] = {};
};
constexpr unsigned long kKernelSigsetBytes = 8;

struct ChildState {
    const ChildPlan* plan;
    char* const* envp;
    int openMax;   // descriptors to close where close_range is missing
    int error;     // written by the child when a step fails
};

// A step of the child: a raw system call, since the child shares our memory
// and must touch nothing of the C library's or a sanitizer's state.
inline bool failed(long rc) { return rc < 0; }

// Gives `from` the number `to`, without close-on-exec.
__attribute__((no_sanitize("address", "thread", "undefined"))) long moveTo(int from, int to) {
    if (from == to) return ::syscall(SYS_fcntl, to, F_SETFD, 0);
    return ::syscall(SYS_dup3, from, to, 0);
}

__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) int childMain(void* arg) {
    auto* st = static_cast<ChildState*>(arg);
    const ChildPlan& plan = *st->plan;
    // Every handler back to the default before anything is unblocked: a
    // handler of ours must never run here. (Caught signals would be reset by
    // execve anyway; ignored ones would not.)
    KernelSigaction dfl;
    for (int sig = 1; sig < 65; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, kKernelSigsetBytes);
    }
    if (failed(moveTo(plan.input, 0)) || failed(moveTo(plan.output, 1)) ||
        failed(moveTo(plan.errors >= 0 ? plan.errors : plan.output, 2)))
        goto fail;
    // Nothing else of ours (the API socket, other runs' pipes) may reach adb,
    // whose server outlives us.
    if (failed(::syscall(SYS_close_range, 3u, ~0u, 0u))) {
        for (int fd = 3; fd < st->openMax; ++fd) ::syscall(SYS_close, fd);
    }
    if (plan.groupOfItsOwn && failed(::syscall(SYS_setpgid, 0, 0))) goto fail;
    {
        unsigned long none = 0;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelSigsetBytes);
    }
    ::syscall(SYS_execve, plan.path, plan.argv, st->envp);
fail:
    st->error = errno ? errno : EINVAL;
    ::syscall(SYS_exit, 127);
    return 127;
}

// The child's stack, one per thread and kept: a new mapping for each start
// (and its removal, which stops every core that runs one of our threads)
// would cost more than the rest of the start together.
constexpr size_t kChildStack = 64 * 1024;

char* childStackTop() {
    thread_local std::unique_ptr<char[]> stack;
    if (!stack) stack.reset(new (std::nothrow) char[kChildStack]);
    if (!stack) return nullptr;
    // Stacks grow down on every machine Linux runs us on; 64-byte aligned.
    auto top = reinterpret_cast<std::uintptr_t>(stack.get() + kChildStack);
    return reinterpret_cast<char*>(top & ~std::uintptr_t(63));
}

int openMax() {
    static const int limit = [] {
        rlimit rl{};
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 65536;
        return int(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
    }();
    return limit;
}

} // namespace

Started startChild(const ChildPlan& plan) {
    char* stack = childStackTop();
    if (!stack) return {-1, ENOMEM};
    ChildState st{&plan, environ, openMax(), 0};
    // Nothing is delivered to the child before its handlers are reset, and
    // nothing to this thread while it waits.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    int pid = __clone(childMain, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &st);
    int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return {-1, cloneError};
    if (st.error != 0) {
        // It never ran the program: its exit is ours to take now.
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {-1, st.error};
    }
    return {pid, 0};
}

// Linux takes one argument of at most 32 pages, its NUL included, and all
// arguments and the environment, with a pointer each, within ARG_MAX.
std::optional<std::string> pastArgumentLimit(const std::string& exe, const std::vector<std::string>& args) {
    const size_t perArgument = 32 * size_t(::sysconf(_SC_PAGESIZE));
    // Read once: the system call behind it would otherwise be part of every run.
    static const long argMax = ::sysconf(_SC_ARG_MAX);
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

} // namespace platform
