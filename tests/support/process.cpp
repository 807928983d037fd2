/*
 * Starts programs for the tests and follows their output. Program and spawnWithStdoutPipe both
 * take their argument and environment vectors from spawnVectors and launch through posix_spawn;
 * the first sends output to files, the second to a small pipe that readPipeUntil can drain.
 * Connector::start builds on Program and freePort to run the connector, directly or under Wine,
 * until it reports that it is ready.
 */
#include "support/process.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <poll.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

extern char** environ;

namespace testing_support {

int freePort() {
    // Never the same port twice in one test: a device and the connector
    // started one after the other would otherwise collide.
    static std::mutex lock;
    static std::set<int> given;
    std::lock_guard<std::mutex> hold(lock);
    for (;;) {
        // Binding to port 0 lets the system choose. The acceptor closes at the end of the round,
        // so the port is free again but not reserved for the caller.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        int port = a.local_endpoint().port();
        if (given.insert(port).second) return port;
    }
}

std::string loopbackAddressFreeOn(unsigned short port) {
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> byte(1, 254);
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::string address = "127." + std::to_string(byte(pick)) + "." + std::to_string(byte(pick)) + "." +
                              std::to_string(byte(pick));
        // Without SO_REUSEADDR: the bind fails also where a listener holds the
        // port on every address.
        boost::asio::io_context io;
        // Opened from the protocol alone, the acceptor leaves address reuse off; the endpoint form
        // used in freePort turns it on.
        boost::asio::ip::tcp::acceptor probe(io, boost::asio::ip::tcp::v4());
        boost::system::error_code ec;
        probe.bind({boost::asio::ip::make_address(address), port}, ec);
        if (!ec) return address;
    }
    return "";
}

namespace {
std::string windowsBuild() {
    const char* dir = std::getenv("KORVANE_WINDOWS_BUILD");
    // An empty variable counts as unset.
    return dir && *dir ? dir : "";
}
} // namespace

bool underWine() { return !windowsBuild().empty(); }

std::string connectorPath() {
    return underWine() ? windowsBuild() + "/connector/KorvaneProConnector.exe" : CONNECTOR_PATH;
}

std::vector<std::string> connectorCommand() {
    if (underWine()) return {"/usr/bin/wine", connectorPath()};
    return {connectorPath()};
}

std::string fakeAdbPath() { return underWine() ? windowsBuild() + "/tests/fake_adb.exe" : FAKE_ADB_PATH; }

// `where` must not exist yet, or cp would put the linked copy inside it. --remove-destination
// unlinks a registry file before copying; writing through the hard link would change the base
// prefix as well.
bool copyWinePrefix(const std::string& where) {
    const char* base = std::getenv("WINEPREFIX");
    if (!base || !*base) return false;
    // Hard links for the large, unchanging part; the registry files are copied.
    std::string copy = "cp -al '" + std::string(base) + "' '" + where + "' && cp --remove-destination '" + base +
                       "'/*.reg '" + where + "/'";
    return std::system(copy.c_str()) == 0;
}

void stopWinePrefix(const std::string& prefix) {
    std::system(("WINEPREFIX='" + prefix + "' wineserver -k >/dev/null 2>&1").c_str());
}

bool processRunning(const std::string& procEntry) {
    std::string stat = readText(procEntry + "/stat");
    // The text looks like "1234 (name) S 1", and the name may itself hold spaces or brackets, so
    // the state is taken after the last closing one. A missing entry reads as empty and gives
    // false, as does a zombie, state Z.
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.substr(close + 2, 1) != "Z";
}

std::string sessionCodeIn(const std::string& out) {
    const std::string label = "Kod sesji / Session code: ";
    size_t at = out.find(label);
    // The result is shorter than 32 characters when the output stops early; Connector::start
    // checks the length.
    return at == std::string::npos ? "" : out.substr(at + label.size(), 32);
}

namespace {
// The test's own environment with `env` over it (an empty value removes a
// variable), and argv, as posix_spawn takes them; `envp` and `args` point
// into `envStrings` and `argv`.
void spawnVectors(std::vector<std::string>& argv, const EnvList& env, std::vector<std::string>& envStrings,
                  std::vector<char*>& envp, std::vector<char*>& args) {
    // A map keeps one entry per name, so a value from `env` replaces the inherited one instead of
    // standing beside it.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        size_t eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v.empty()) vars.erase(k);
        else vars[k] = v;
    }
    for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
    // Pointers are taken once envStrings is complete: a later push_back could move the strings and
    // leave them dangling.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argv) args.push_back(s.data());
    args.push_back(nullptr);
}
} // namespace

PipedChild spawnWithStdoutPipe(std::vector<std::string> argv, const EnvList& env) {
    std::vector<std::string> envStrings;
    std::vector<char*> envp, args;
    spawnVectors(argv, env, envStrings, envp, args);
    PipedChild child;
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that adddup2 puts
    // on descriptor 1 stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return child;
    ::fcntl(fds[0], F_SETPIPE_SZ, 4096);  // full after a line or two
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn does not search PATH, so the first argument must be the program's path.
    if (posix_spawn(&child.pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // With the parent's write end closed above, a reader gets end of file once the child's copies
    // are gone.
    child.out = fds[0];
    return child;
}

size_t addressSpaceInUse() {
    std::ifstream in("/proc/self/status");
    std::string key;
    size_t kib = 0;
    // A line "VmSize: 12345 kB" gives 12345 * 1024 = 12641280 bytes.
    while (in >> key)
        if (key == "VmSize:" && in >> kib) return kib * 1024;
    return 0;
}

Program::Program(std::vector<std::string> argv, const EnvList& env, const std::string& workDir) {
    std::vector<std::string> envStrings;
    std::vector<char*> envp, args;
    spawnVectors(argv, env, envStrings, envp, args);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // With files instead of pipes the child cannot block on a full pipe, and out() can read what
    // has come so far while it runs.
    posix_spawn_file_actions_addopen(&fa, 1, dir_.str("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, dir_.str("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(rc);
        // With -1 the destructor, signal and waitExit leave the process alone.
        pid_ = -1;
    }
}

Program::~Program() {
    // Once a child is reaped its id may belong to another process, so the kill is sent just while
    // no status is known. waitExit then reaps the child.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        waitExit(5);
    }
}

std::string Program::out() const { return readText(dir_.path / "stdout"); }
std::string Program::err() const { return readText(dir_.path / "stderr"); }

bool Program::waitForOutput(const std::string& needle, double seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (out().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look catches output that came during the final sleep; with zero seconds it is the
    // only one.
    return out().find(needle) != std::string::npos;
}

std::optional<int> Program::waitExit(double seconds) {
    // waitpid hands out a child's status once, so it is kept for later calls.
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            // Death by a signal is reported the shell's way: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Program::signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
}

::testing::AssertionResult Connector::start(std::vector<std::string> extraArgs, EnvList env) {
    for (const auto& kv : fake.env()) env.push_back(kv);
    // Rules set before the start are kept; otherwise an empty list is written, so the scenario
    // file exists.
    if (!std::filesystem::exists(fake.scenarioPath())) fake.setRules(nlohmann::json::array());
    // Another test may take the port between freePort and the connector's
    // bind; then the connector says the port is busy, and a new one is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::string> argv = connectorCommand();
        for (std::string a : {std::string("-adb"), fakeAdbPath(), std::string("-port"), std::to_string(port)})
            argv.push_back(a);
        if (!openBrowser) argv.push_back("-no-browser");
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        program = std::make_unique<Program>(argv, env);
        // A ceiling, not a measure: under Wine on a loaded machine a program's
        // first line has been seen to take more than 20 s.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::string out;
        while (std::chrono::steady_clock::now() < until) {
            out = program->out();
            if (out.find("Gotowe: http://127.0.0.1:") != std::string::npos ||
                out.find(" jest zajęty") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The program that found its port busy is dropped before the next try, and freePort does
        // not hand out a port it gave before.
        if (out.find(" jest zajęty") != std::string::npos) {
            program.reset();
            port = freePort();
            continue;
        }
        if (out.find("Gotowe: http://127.0.0.1:") == std::string::npos)
            return ::testing::AssertionFailure() << "the connector did not say it was ready within 90 s:\n"
                                                 << out << program->err();
        // The code is looked for in the same text that held the ready line, so the connector has
        // to print it before that line.
        code = sessionCodeIn(out);
        if (code.size() != 32u)
            return ::testing::AssertionFailure() << "no session code on the console:\n" << out;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no free port after three tries";
}

bool readPipeUntil(int fd, std::string& seen, const std::string& needle, double seconds, size_t chunk) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string buf(chunk, '\0');
    // The search covers all of `seen`, so a needle split over two reads is found, and one left
    // from an earlier call returns at once.
    while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waiting 50 ms at a time lets the deadline be checked while the pipe is quiet.
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        seen.append(buf.data(), size_t(n));
    }
    return seen.find(needle) != std::string::npos;
}

} // namespace testing_support
