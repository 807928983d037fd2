// POSIX side of the child processes (Linux first).
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/thread_start.h"
#include "platform/posix_errors.h"
#include "platform/spawn_posix.h"

extern char** environ;

namespace platform {
namespace {

// Reaps pid, a child of ours that has not been reaped, whenever it ends, so
// no zombie stays behind. It waits on that pid alone: every other child's
// status stays with its own waiter. Without a thread to do that it stays a
// zombie until the program ends.
void reapLater(pid_t pid) {
    core::startDetachedThread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
}

} // namespace

struct Process::State {
    pid_t pid = -1;
    int output = -1;
    int pidfd = -1;  // readable once the child has exited; -1 where the kernel has none
    // Held while the child is looked at, signalled or reaped. An exited child
    // stays a zombie until the Process goes, so its pid (and with it the id of
    // its group) cannot be reused while we may still signal them.
    std::mutex lock;
    std::optional<ExitStatus> status;  // it has exited
    bool reaped = false;               // its pid is no longer ours: never signalled again
};

namespace {

// With the lock held: whether the child has exited, without reaping it.
void lookForExit(Process::State& st) {
    if (st.status) return;
    siginfo_t info{};
    while (::waitid(P_PID, id_t(st.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        // ECHILD: another waiter took it (or SIGCHLD is ignored): it has
        // ended, and its pid may already be someone else's.
        st.reaped = true;
        st.status = ExitStatus{0, 0, true};
        return;
    }
    if (info.si_pid != st.pid) return;  // still running
    ExitStatus es;
    if (info.si_code == CLD_EXITED) es.code = info.si_status;
    else es.signal = info.si_status;
    st.status = es;
}

// With the lock held: the child and every process left in its group.
void killGroup(Process::State& st) {
    if (st.reaped) return;
    ::kill(-st.pid, SIGKILL);
    ::kill(st.pid, SIGKILL);
}

// With the lock held, once the child has exited: gives its pid back.
void reap(Process::State& st) {
    if (st.reaped || !st.status) return;
    int status;
    while (::waitpid(st.pid, &status, 0) < 0 && errno == EINTR) {
    }
    st.reaped = true;
}

// A descriptor numbered 0, 1 or 2 (the connector started with a standard
// stream closed) moves above them, close-on-exec as before.
void keepAbove2(int& fd) {
    if (fd > 2) return;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return;
    ::close(fd);
    fd = moved;
}

} // namespace

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
    if (!state_) return;
    State& st = *state_;
    if (st.output >= 0) ::close(st.output);
    {
        // Nothing of a run stays behind: helpers left in its group go with it.
        std::lock_guard<std::mutex> hold(st.lock);
        killGroup(st);
    }
    // Killed, it ends at once, unless the system holds it (in a read from a
    // device that does not answer, say): the wait is bounded, and a thread of
    // its own reaps it later. Either way it is reaped exactly once.
    bool exited = waitExit(*this, Millis(2000)).has_value();
    std::lock_guard<std::mutex> hold(st.lock);
    if (exited) {
        reap(st);
    } else if (!st.reaped) {
        st.reaped = true;  // the reaper's from now on: never signalled again
        reapLater(st.pid);
    }
    if (st.pidfd >= 0) ::close(st.pidfd);
}

core::Result<Process> spawnPiped(const std::string& exe, const std::vector<std::string>& args,
                                 const SpawnOptions& options) {
    if (auto past = pastArgumentLimit(exe, args))
        return core::fail("fork/exec " + exe + ": command line too long: " + *past);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return core::fail("pipe: " + errnoText(errno));
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return core::fail("fork/exec " + exe + ": open /dev/null: " + errnoText(e));
    }
    int errors = -1;
    if (!options.errorsTo.empty()) {
        errors = ::open(options.errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errors < 0) {
            int e = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            ::close(input);
            return core::fail("fork/exec " + exe + ": open " + options.errorsTo + ": " + errnoText(e));
        }
        keepAbove2(errors);
    }
    // Clear of 0, 1 and 2, which the child's own standard streams take in turn.
    keepAbove2(fds[1]);
    keepAbove2(input);

    auto argv = argvOf(exe, args);
    ChildPlan plan;
    plan.path = exe.c_str();
    plan.argv = argv.data();
    plan.input = input;
    plan.output = fds[1];
    plan.errors = errors;
    // A group of its own: Ctrl+C in the terminal reaches the connector, not
    // every adb run, and a kill ends the client's helpers with it. The adb
    // server leaves the group: adb starts it in a session of its own.
    plan.groupOfItsOwn = true;
    Started started = startChild(plan);
    ::close(fds[1]);
    ::close(input);
    if (errors >= 0) ::close(errors);
    if (started.pid < 0) {
        ::close(fds[0]);
        return core::fail("fork/exec " + exe + ": " + errnoText(started.error),
                          started.error == ENOENT ? core::ErrorKind::NotFound : core::ErrorKind::Other);
    }
    pid_t pid = started.pid;
    auto state = std::make_unique<Process::State>();
    state->pid = pid;
    state->output = fds[0];
    // Not yet reaped, so the pid is surely this child's.
    state->pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    return Process(std::move(state));
}

ReadStatus readOutput(Process& p, std::string& into, Millis wait) {
    int fd = p.state().output;
    pollfd pfd{fd, POLLIN, 0};
    int rc = ::poll(&pfd, 1, int(std::max<long long>(0, wait.count())));
    if (rc == 0 || (rc < 0 && errno == EINTR)) return ReadStatus::Timeout;
    if (rc < 0) return ReadStatus::Failed;
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, size_t(n));
        return ReadStatus::Data;
    }
    if (n == 0) return ReadStatus::Eof;
    return errno == EINTR || errno == EAGAIN ? ReadStatus::Timeout : ReadStatus::Failed;
}

std::optional<ExitStatus> waitExit(Process& p, Millis wait) {
    Process::State& st = p.state();
    auto until = std::chrono::steady_clock::now() + wait;
    bool pidfdSaidExited = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(st.lock);
            lookForExit(st);
            if (st.status) return st.status;
        }
        auto left = std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (st.pidfd >= 0 && !pidfdSaidExited) {
            pollfd pfd{st.pidfd, POLLIN, 0};
            // Readable while its status is not ours yet (a tracer holds it):
            // from then on it is looked for now and then.
            pidfdSaidExited = ::poll(&pfd, 1, int(left.count())) > 0;
        } else {
            ::usleep(useconds_t(std::min<long long>(left.count(), 5) * 1000));
        }
    }
}

void killProcess(Process& p) {
    std::lock_guard<std::mutex> hold(p.state().lock);
    killGroup(p.state());
}

void startProgram(const std::string& exe, const std::vector<std::string>& args) {
    SpawnSetup setup;
    setup.open(0, "/dev/null", O_RDONLY);
    setup.open(1, "/dev/null", O_WRONLY);
    setup.open(2, "/dev/null", O_WRONLY);
    setup.closeRest();
    setup.resetSignals(POSIX_SPAWN_SETSID);
    if (setup.error) return;
    auto argv = argvOf(exe, args);
    pid_t pid = -1;
    // Looked up on PATH: "xdg-open" is wherever the desktop put it.
    if (::posix_spawnp(&pid, exe.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0) return;
    reapLater(pid);
}

void openBrowser(const std::string& url) { startProgram("xdg-open", {url}); }

} // namespace platform
