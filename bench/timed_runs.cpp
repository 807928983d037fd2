/*
 * Runs adb as a child process, makes one raw HTTP request over loopback, and parses /proc text
 * into numbers. A failed start or connection comes back as `ok` false or `status` 0 rather than as
 * an exception, so check those before using the other fields. Times come from the steady clock
 * through seconds(), measured from a start point that the caller holds.
 */
#include "timed_runs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

extern char** environ;

namespace bench {

using testing_support::readText;

const char* const kRealAdb = "/usr/bin/adb";

// Sorts its own copy. An even count gives the upper of the two middle values: {1, 2, 3, 4} gives
// 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// i = 0, 1, 2, 3 gives false, true, true, false, then repeats.
bool oursAt(int i) { return (i % 2 == 0) == (i / 2 % 2 == 1); }

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// `field` needs its colon, since the number is parsed right after it; stol skips the padding and
// stops before the unit.
long residentKiB(int pid, const char* field) {
    std::string status = readText("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find(field);
    return at == std::string::npos ? -1 : std::stol(status.substr(at + std::string(field).size()));
}

Run runAdb(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of adb; the copies made at 1 and 2 do not inherit the
    // flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    std::vector<char*> argv{const_cast<char*>(kRealAdb)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, kRealAdb, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    Run r;
    char buf[65536];
    // End of output comes only when no write end is open, hence the parent closing its own first.
    // Draining before waitpid keeps a child with much output from blocking on a full pipe.
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0) r.out.append(buf, size_t(n));
        else if (errno != EINTR) break;
    ::close(fds[0]);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid) return r;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Nothing is added to `head`: it must carry its blank line, a length matching the file, and
// whatever makes the server close, as the reply is read until then.
Exchange pageRequest(int port, const std::string& head, const std::string& bodyFile) {
    Exchange x;
    auto t0 = Clock::now();
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return x;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                ::write(s, head.data(), head.size()) == ssize_t(head.size());
    if (sent && !bodyFile.empty()) {
        int f = ::open(bodyFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        sent = f >= 0 && ::fstat(f, &st) == 0;
        // sendfile moves `at` forward itself, so a partial send resumes where it stopped.
        for (off_t at = 0; sent && at < st.st_size;)
            if (::sendfile(s, f, &at, size_t(st.st_size - at)) <= 0 && errno != EINTR) sent = false;
        if (f >= 0) ::close(f);
    }
    x.sentAt = seconds(t0);
    std::string got;
    std::vector<char> buf(1 << 20);
    bool inBody = false;
    for (ssize_t n; sent && (n = ::read(s, buf.data(), buf.size())) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (inBody) {
            x.bytes += size_t(n);
            if (x.start.size() < 64) x.start.append(buf.data(), std::min(size_t(n), 64 - x.start.size()));
            continue;
        }
        got.append(buf.data(), size_t(n));
        // Searches all of `got`, because the blank line may be split between two reads.
        if (size_t end = got.find("\r\n\r\n"); end != std::string::npos) {
            inBody = true;
            x.headAt = seconds(t0);
            x.head = got.substr(0, end);
            x.bytes = got.size() - end - 4;
            x.start = got.substr(end + 4, 64);
        }
    }
    x.doneAt = seconds(t0);
    ::close(s);
    if (x.head.starts_with("HTTP/1.1 ")) x.status = std::atoi(x.head.c_str() + 9);
    return x;
}

std::string noise(size_t size) {
    // Seeded by the size, so equal sizes give equal bytes in every run.
    std::mt19937_64 rng(size);
    std::string out(size, '\0');
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint64_t v = rng();
        std::memcpy(out.data() + at, &v, 8);
    }
    return out;
}

double cpuSeconds(int pid) {
    std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');  // the name before it may hold spaces
    if (at == std::string::npos) return 0;
    // Skipping ") " starts at field 3, the state, so `i` follows proc's own numbering: 14 is user
    // time, 15 system time.
    std::istringstream fields(stat.substr(at + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}
} // namespace bench
