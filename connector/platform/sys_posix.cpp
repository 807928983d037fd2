// POSIX side of the platform layer (Linux first).
#include "platform/sys.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <ifaddrs.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Both posix_spawn calls below pass this on, so every child gets the connector's environment
// unchanged.
extern char** environ;

namespace sys {
namespace {

std::string errnoText(int err) { return std::strerror(err); }

// The pointers reach into exe and args, so both strings must outlive the result and stay
// unmodified. The const_casts only satisfy the argv type. The closing null is what ends the list
// for the child: exe "adb" with one argument gives three entries.
std::vector<char*> argvOf(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Each posix_spawn_* call's result, checked in order; the first failure wins.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    // Set only after the matching init succeeded, so the destructor never destroys an object that
    // was not initialised.
    bool actionsReady = false, attrReady = false;
    int error = 0;
    const char* step = "";

    // The posix_spawn_* calls return their error number instead of setting errno, so rc is kept as
    // it is. The step name goes with it, for the message spawnPiped builds.
    void check(int rc, const char* what) {
        if (rc != 0 && error == 0) {
            error = rc;
            step = what;
        }
    }
    SpawnSetup() {
        check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
        actionsReady = error == 0;
        check(posix_spawnattr_init(&attr), "posix_spawnattr_init");
        attrReady = error == 0;
    }
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
    // Children start with default signal handling and nothing blocked,
    // whatever the connector has set up for itself.
    void resetSignals(short extraFlags) {
        // Once a step has failed, the later ones do nothing, so callers can chain the steps and
        // look at `error` once, before spawning.
        if (error) return;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        check(posix_spawnattr_setsigmask(&attr, &none), "posix_spawnattr_setsigmask");
        check(posix_spawnattr_setsigdefault(&attr, &all), "posix_spawnattr_setsigdefault");
        // The mask and the default set above have no effect unless their flags are set. This call
        // replaces the whole flag word, so a caller's extra flag has to come in here and not
        // through a second call.
        check(posix_spawnattr_setflags(&attr, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags)),
              "posix_spawnattr_setflags");
    }
    // Group 0 means a group whose id is the child's own pid, which is what lets killChild address
    // it as -pid. It takes effect only if POSIX_SPAWN_SETPGROUP was given to resetSignals.
    void pgroupOfItsOwn() {
        if (!error) check(posix_spawnattr_setpgroup(&attr, 0), "posix_spawnattr_setpgroup");
    }
    // The action runs in the child, not here. The mode is 0 because none of the callers creates a
    // file.
    void open(int fd, const char* path, int flags) {
        if (!error) check(posix_spawn_file_actions_addopen(&actions, fd, path, flags, 0), "posix_spawn_file_actions_addopen");
    }
    void dup2(int from, int to) {
        if (!error) check(posix_spawn_file_actions_adddup2(&actions, from, to), "posix_spawn_file_actions_adddup2");
    }
    // Nothing else of ours (the API socket, other runs' pipes) may reach adb,
    // whose server outlives us.
    void closeRest() {
        // File actions run in the child in the order they were added, so this one goes after every
        // open and dup2: a descriptor from 3 up that is still to be duplicated would already be
        // closed.
        if (!error) check(posix_spawn_file_actions_addclosefrom_np(&actions, 3), "posix_spawn_file_actions_addclosefrom_np");
    }
};

// Carries shutdown signals from the handler, which writes end 1, to waitShutdownSignal, which
// reads end 0. Both stay -1 if subscribeShutdownSignals was not called or could not make the pipe.
int shutdownPipe[2] = {-1, -1};

// A signal handler may use only async-signal-safe calls, and write is one. errno is put back
// because the handler can interrupt code that is about to read it. The write end does not block,
// so a full pipe loses this byte without harm: earlier ones are still waiting to be read.
void onShutdownSignal(int) {
    int saved = errno;
    char b = 1;
    [[maybe_unused]] auto n = ::write(shutdownPipe[1], &b, 1);
    errno = saved;
}


// Turns a waitpid status into either an exit code or a signal number. A child that returned 3
// gives code 3; one ended by SIGKILL gives signal 9. The field that does not apply keeps its
// default.
std::optional<ExitStatus> decode(int status) {
    ExitStatus st;
    if (WIFEXITED(status)) st.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) st.signal = WTERMSIG(status);
    return st;
}

} // namespace

// `output` is our read end of the child's pipe. Once `reaped` is true the system may give the pid
// to another process, so nothing may signal or wait for it any more.
struct Process::State {
    pid_t pid = -1;
    int output = -1;
    std::atomic<bool> reaped{false};  // read by endAllRuns from another thread
};

namespace {
// The child and its group: its own helpers go with it.
void killChild(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}
} // namespace

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
    // A moved-from Process has no state and owns nothing.
    if (!state_) return;
    if (state_->output >= 0) ::close(state_->output);
    // A child that nobody has waited for is killed and then reaped here, so that dropping a
    // Process leaves neither a running child nor a zombie. Since SIGKILL cannot be caught, the
    // wait needs no time limit.
    if (!state_->reaped) {
        killChild(state_->pid);
        int status;
        while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Starts exe with its input from /dev/null and both output streams on one pipe, whose read end
// goes into the returned Process. readOutput, waitExit and killProcess then work on that Process,
// and its destructor ends whatever is left.
core::Result<Process> spawnPiped(const std::string& exe, const std::vector<std::string>& args) {
    int fds[2];
    // With O_CLOEXEC neither end stays open in a program that another thread starts at the same
    // moment. The copies that dup2 makes on 1 and 2 do not carry the flag, so the child keeps
    // those.
    if (::pipe2(fds, O_CLOEXEC) != 0) return core::fail("pipe: " + errnoText(errno));

    SpawnSetup setup;
    setup.open(0, "/dev/null", O_RDONLY);
    setup.dup2(fds[1], 1);
    setup.dup2(fds[1], 2);
    setup.closeRest();
    // A group of its own: Ctrl+C in the terminal reaches the connector, not
    // every adb run, and a kill ends the client's helpers with it. The adb
    // server leaves the group: adb starts it in a session of its own.
    setup.resetSignals(POSIX_SPAWN_SETPGROUP);
    setup.pgroupOfItsOwn();
    if (setup.error) {
        ::close(fds[0]);
        ::close(fds[1]);
        return core::fail("fork/exec " + exe + ": " + setup.step + ": " + errnoText(setup.error));
    }

    auto argv = argvOf(exe, args);
    pid_t pid = -1;
    // posix_spawn takes the path as given and does not search PATH. Our copy of the write end is
    // closed right after it, whether it worked or not: while we held one, the read end would never
    // report end of file.
    int rc = ::posix_spawn(&pid, exe.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // Only ENOENT counts as NotFound, so a caller can tell a missing program from one that
        // exists but could not be started.
        return core::fail("fork/exec " + exe + ": " + errnoText(rc),
                          rc == ENOENT ? core::ErrorKind::NotFound : core::ErrorKind::Other);
    }
    auto state = std::make_unique<Process::State>();
    state->pid = pid;
    state->output = fds[0];
    return Process(std::move(state));
}

// Waits for output and then does at most one read, so a call adds up to 65536 bytes to `into`;
// callers repeat it until Eof. Eof comes when every copy of the write end is closed, so a helper
// that inherited the pipe can delay it past the child's own exit.
ReadStatus readOutput(Process& p, std::string& into, Millis wait) {
    int fd = p.state().output;
    pollfd pfd{fd, POLLIN, 0};
    int rc = ::poll(&pfd, 1, int(std::max<long long>(0, wait.count())));
    // An interrupted poll is reported as a timeout, so Timeout can come before the full wait has
    // passed. Callers that need the whole time must keep their own clock.
    if (rc == 0 || (rc < 0 && errno == EINTR)) return ReadStatus::Timeout;
    if (rc < 0) return ReadStatus::Failed;
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, size_t(n));
        return ReadStatus::Data;
    }
    // When the writers are gone poll reports a hang-up even without data; the read then returns 0,
    // and that is how the end shows.
    if (n == 0) return ReadStatus::Eof;
    return errno == EINTR || errno == EAGAIN ? ReadStatus::Timeout : ReadStatus::Failed;
}

// Hands out the exit status exactly once: the call that reaps the child gets it, and later calls
// get nullopt. nullopt also means that the child is still running or that waitpid failed. A wait
// of 0 looks once and returns.
std::optional<ExitStatus> waitExit(Process& p, Millis wait) {
    Process::State& st = p.state();
    if (st.reaped) return std::nullopt;
    auto until = std::chrono::steady_clock::now() + wait;
    // A descriptor that becomes readable when the child exits; not needed for a mere look.
    int pidfd = wait.count() > 0 ? int(::syscall(SYS_pidfd_open, st.pid, 0)) : -1;
    std::optional<ExitStatus> result;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(st.pid, &status, WNOHANG);
        if (r == st.pid) {
            // Marked as soon as waitpid has succeeded, because from here on the pid is no longer
            // ours to signal.
            st.reaped = true;
            result = decode(status);
            break;
        }
        if (r < 0 && errno != EINTR) break;
        // Worked out anew in each round, so interruptions do not lengthen the wait: after 30 ms of
        // a 100 ms wait, 70 are left. A remainder under one millisecond counts as 0 and ends the
        // loop.
        auto left = std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // With a pidfd the thread sleeps until the child exits or the time is up. If the kernel
        // did not provide one, the loop looks again at least every 5 ms or so. Either way waitpid
        // at the top of the loop decides.
        if (pidfd >= 0) {
            pollfd pfd{pidfd, POLLIN, 0};
            ::poll(&pfd, 1, int(left.count()));
        } else {
            ::usleep(useconds_t(std::min<long long>(left.count(), 5) * 1000));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return result;
}

// Sends the signal and returns at once. The child still has to be reaped, by waitExit or by the
// destructor.
void killProcess(Process& p) {
    if (p.state().reaped) return;
    killChild(p.state().pid);
}

// Starts a program that may outlive the connector, with all three standard streams on /dev/null
// and in a session of its own, so it is cut off from our terminal. Failures are not reported to
// the caller.
void startDetached(const std::string& exe, const std::vector<std::string>& args) {
    SpawnSetup setup;
    setup.open(0, "/dev/null", O_RDONLY);
    setup.open(1, "/dev/null", O_WRONLY);
    setup.open(2, "/dev/null", O_WRONLY);
    setup.closeRest();
    setup.resetSignals(POSIX_SPAWN_SETSID);
    if (setup.error) return;
    auto argv = argvOf(exe, args);
    pid_t pid = -1;
    // The "p" variant searches PATH when exe has no slash, which openBrowser relies on for
    // "xdg-open".
    if (::posix_spawnp(&pid, exe.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0) return;
    // Reap it whenever it ends, so no zombie stays behind. Without a thread
    // to do that it stays a zombie until the program ends.
    try {
        // The pid is captured by value because this function returns long before the thread ends.
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception&) {
    }
}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

core::Status prepareListener(std::intptr_t socket) {
    // Only lets a new listener take a port whose old connections linger in
    // TIME_WAIT; a port with a live listener stays taken.
    int on = 1;
    if (::setsockopt(int(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return core::fail("setsockopt SO_REUSEADDR: " + errnoText(errno));
    return {};
}

void consoleSetup(const std::string&) {}

namespace {
// write may take only part of the text, so the loop goes on with the rest. An error other than an
// interruption drops what is left, with no report: there is nowhere better to write it.
void writeFd(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(size_t(n));
    }
}
} // namespace

void writeStdout(std::string_view text) { writeFd(1, text); }
void writeStderr(std::string_view text) { writeFd(2, text); }

std::string localTimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // "HH:MM:SS" takes 8 characters and the terminator, so 16 bytes are ample.
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// Reads a single byte at a time so that nothing after the newline is taken from the input. End of
// input or an error also ends the wait, so a run without a terminal does not hang here.
void waitForEnter() {
    char c;
    for (;;) {
        ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return;
    }
}

void subscribeShutdownSignals() {
    // The pipe has to exist before the handlers are installed, since the handler writes to it. If
    // it cannot be made, no handler is installed and the signals keep their previous effect.
    if (::pipe2(shutdownPipe, O_CLOEXEC) != 0) return;
    ::fcntl(shutdownPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = onShutdownSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets many interrupted system calls go on by themselves. Some, such as poll, still
    // fail with EINTR, so the loops in this unit check for it.
    sa.sa_flags = SA_RESTART;
    // SIGHUP is how closing the terminal window reaches a program.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

// Blocks until one byte arrives from the handler and consumes that byte only. Call it after
// subscribeShutdownSignals: without a pipe the read fails and the thread pauses for good.
void waitShutdownSignal() {
    char b;
    for (;;) {
        ssize_t n = ::read(shutdownPipe[0], &b, 1);
        if (n == 1) return;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // No pipe: nothing can wake us.
            for (;;) ::pause();
        }
    }
}

// _exit skips destructors, atexit handlers and the flushing of stdio buffers, so other threads
// cannot be caught using objects that are being torn down.
void exitNow(int status) { ::_exit(status); }

void returnFreeMemory() { ::malloc_trim(0); }

// The URL travels as one argument of its own, with no shell in between, so characters such as & or
// ; need no quoting.
void openBrowser(const std::string& url) { startDetached("xdg-open", {url}); }

// getrandom may be interrupted or return fewer bytes than asked for, mainly with large requests,
// so the loop collects until n bytes are there. With n 0 it makes no call and returns an empty
// string.
core::Result<std::string> randomBytes(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return core::fail("getrandom: " + errnoText(errno));
        }
        got += size_t(r);
    }
    return out;
}

bool isWindows() { return false; }

// A variable set to the empty text counts as unset, so callers need only one check. The value is
// copied because the environment's own memory can change later.
std::optional<std::string> getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> homeDir() { return getEnv("HOME"); }

std::optional<std::string> executablePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    // readlink does not terminate its result, so the length has to come from n.
    return std::string(buf, size_t(n));
}

namespace {
// Follows links. It asks whether any of the three execute bits is set, not whether this user may
// run the file; starting it can still fail.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}
} // namespace

// A name with a slash is accepted only as an absolute path to an executable file; a plain name
// goes through PATH and the first match wins. With PATH "/usr/bin::/opt/x/" and name "adb" it
// tries /usr/bin/adb, skips the empty entry, then tries /opt/x/adb.
std::optional<std::string> lookPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (name[0] == '/' && isExecutableFile(name)) return name;
        return std::nullopt;
    }
    auto path = getEnv("PATH");
    if (!path) return std::nullopt;
    size_t start = 0;
    for (;;) {
        size_t colon = path->find(':', start);
        std::string dir = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // A relative entry (empty included) means the working folder: skipped.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string::npos) return std::nullopt;
        start = colon + 1;
    }
}

char pathSeparator() { return '/'; }

// Links are followed, so a link to a folder reports a folder. A failure for whatever reason, not
// just a missing path, gives the default FileInfo.
FileInfo statPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode)};
}

core::Status makeDirs(const std::string& path) {
    if (path.empty()) return core::fail("mkdir: empty path");
    size_t pos = 0;
    for (;;) {
        // Searching from pos + 1 steps over a leading slash. For "/a/b" the rounds make "/a" and
        // then "/a/b", parents first, because mkdir creates one level at a time.
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return core::fail("mkdir " + part + ": " + errnoText(errno));
        if (pos == std::string::npos) break;
    }
    // EEXIST above is accepted even if a plain file has that name, so the final path is checked
    // once more here.
    if (!statPath(path).isDir) return core::fail("mkdir " + path + ": not a directory");
    return {};
}

void File::close() {
    if (handle_ >= 0) ::close(int(handle_));
    // Resetting the handle makes a second close do nothing, and keeps it from closing an unrelated
    // file that was given the same number.
    handle_ = -1;
}

core::Result<File> createTruncate(const std::string& path) {
    // An existing file loses its content here, before anything is written. The 0666 is reduced by
    // the process's umask.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return core::fail("open " + path + ": " + errnoText(errno));
    return File(fd);
}

// Returns success only when every byte was handed to the system. On an error, the part already
// written stays in the file.
core::Status writeAll(File& f, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(int(f.handle()), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return core::fail("write: " + errnoText(errno));
        data.remove_prefix(size_t(n));
    }
    return {};
}

// An existing target is replaced in one step, so others see either the old file or the new one.
// Both paths must be on the same file system, as rename does not copy.
core::Status renameReplace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return core::fail("rename " + from + " " + to + ": " + errnoText(errno));
    return {};
}

core::Status makeExecutable(const std::string& path) {
    if (::chmod(path.c_str(), 0755) != 0) return core::fail("chmod " + path + ": " + errnoText(errno));
    return {};
}

// getifaddrs lists one entry per address, so the same interface name can come up several times.
// Entries are gathered by name: eth0 with one IPv4 and one IPv6 address becomes one Interface with
// two addresses.
std::optional<std::vector<Interface>> interfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<Interface> out;
    // Finds the interface by name or adds it with the flags of its first entry. The reference is
    // good only until the next call, since push_back may move the elements.
    auto entry = [&](const char* name, unsigned flags) -> Interface& {
        for (auto& i : out)
            if (i.name == name) return i;
        out.push_back(Interface{name, (flags & IFF_UP) != 0, (flags & IFF_LOOPBACK) != 0, {}});
        return out.back();
    };
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        Interface& itf = entry(a->ifa_name, a->ifa_flags);
        // By now the interface is already in the list, so one without any address is still
        // reported.
        if (!a->ifa_addr) continue;
        InterfaceAddress addr;
        addr.hasMask = a->ifa_netmask != nullptr;
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            auto* b = reinterpret_cast<unsigned char*>(&sin->sin_addr);
            addr.bytes.assign(b, b + 4);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            auto* b = reinterpret_cast<unsigned char*>(&sin6->sin6_addr);
            addr.bytes.assign(b, b + 16);
        } else {
            continue;
        }
        itf.addresses.push_back(std::move(addr));
    }
    ::freeifaddrs(list);
    return out;
}

// Accepts only dotted IPv4 text. The resolver may ask the network, so the call can block for a
// while.
std::optional<std::string> reverseLookup(const std::string& ipv4) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ipv4.c_str(), &sin.sin_addr) != 1) return std::nullopt;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise the number itself would come
    // back as if it were a host name.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return std::string(host);
}

} // namespace sys
