// An emulated Android device for end-to-end tests with the real adb: it
// speaks the device side of adb's wire protocol over TCP, as a TV with
// network debugging on does, without a key prompt.
//
//   emulated_device --listen IP:PORT [--listen IP:PORT ...]
//                   [--model M] [--product P] [--device D]
//                   [--mode normal|offline|unauthorized] [--accept-file FILE]
//                   [--drop-on TEXT] [--drop-on-open TEXT]
//                   [--install-fail REASON] [--screen-fail TEXT]
//                   [--rate MBPS] [--workdir DIR] [--log FILE]
//
// Services: "shell,v2,...:CMD" (shell protocol v2: stdout, stderr and the
// exit status), "shell:CMD" (merged output), "reboot:", and
//  - "sync:" the file-sync protocol: STAT, STA2/LST2 (the device announces
//    stat_v2, so adb 29 stats with those), LIST, SEND, RECV, QUIT. Device
//    paths are files of the work folder: /data/local/tmp/x is
//    DIR/data/local/tmp/x, ".." stops at the device's root.
//  - "exec:cmd package 'install' ... -S SIZE", the streamed install adb 29
//    uses on a device with the "cmd" feature: the package is kept as
//    DIR/installed/N.apk and the answer is "Success"; a package that is no
//    ZIP gets "Failure [INSTALL_PARSE_FAILED_NOT_APK: ...]", and with
//    --install-fail every other one gets "Failure [REASON]".
//  - "exec:screencap '-p'" (adb quotes the arguments of exec-out): a 64x36
//    PNG, or --screen-fail's text instead.
//  - "exec:CMD" otherwise: CMD's merged output, no exit status.
// Commands run with `sh -c` in the work folder. A shell command that
// contains the --drop-on text prints "partial" and then the device drops
// the connection, and so does, after the file's first piece, a file-sync
// SEND or RECV whose path contains it, or any install when it is
// "install"; a service that contains the --drop-on-open text is dropped
// before it starts. Every opened service is appended to the log, and so is
// each file-sync request ("sync SEND /data/local/tmp/x,33188"); "ready" on
// stdout once listening.
//
// --mode unauthorized answers the host with a key prompt that never ends;
// with --accept-file the user says yes once that file exists (the device
// then sends its banner and adb lists it as "device"), logged "accepted".
//
// --rate MBPS paces the bytes of files, as a TV's Wi-Fi link would: the
// DATA of a file-sync SEND as the device takes it and of a RECV as it sends
// it, and the package of a streamed install, together at most MBPS
// megabytes (10^6 bytes) a second, all streams of all connections sharing
// the one link. The rest (requests, stats, shells, screencap) is not
// paced. The link is a token bucket that holds 10 ms of its rate: a piece
// goes at once while the bucket has room, and once it is empty the service
// sleeps until the link has carried what is ahead of it, so the device
// waits in sleeps of about 10 ms and stays near idle. Without --rate the
// bytes go as fast as the host takes them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include "emulated_device.h"

extern char** environ;

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace emulated {

Options opt;

std::mutex logLock;
void logLine(const std::string& s) {
    if (opt.log.empty()) return;
    std::lock_guard<std::mutex> hold(logLock);
    std::ofstream(opt.log, std::ios::app) << s << "\n";
}

bool dropsOn(const std::string& what) { return !opt.dropOn.empty() && what.find(opt.dropOn) != std::string::npos; }

namespace {
using LinkClock = std::chrono::steady_clock;
constexpr LinkClock::duration kLinkSlice = std::chrono::milliseconds(10);
std::mutex linkLock;
LinkClock::time_point linkFreeAt;  // when the link will have carried all it was given
} // namespace

void carry(size_t bytes) {
    if (opt.rateMBps <= 0) return;
    LinkClock::time_point wake;
    {
        std::lock_guard<std::mutex> hold(linkLock);
        auto now = LinkClock::now();
        // An idle link saves nothing up: a burst is at most the bucket.
        linkFreeAt = std::max(linkFreeAt, now) + std::chrono::duration_cast<LinkClock::duration>(
                                                     std::chrono::duration<double>(double(bytes) / (opt.rateMBps * 1e6)));
        if (linkFreeAt - now <= kLinkSlice) return;  // the bucket still has room
        wake = linkFreeAt;
    }
    std::this_thread::sleep_until(wake);
}

} // namespace emulated

namespace {

using namespace emulated;

constexpr uint32_t A_CNXN = 0x4e584e43, A_OPEN = 0x4e45504f, A_OKAY = 0x59414b4f, A_CLSE = 0x45534c43,
                   A_WRTE = 0x45545257, A_AUTH = 0x48545541;
constexpr uint32_t kVersion = 0x01000001;
constexpr uint32_t kMaxPayload = 256 * 1024;

struct Message {
    uint32_t cmd = 0, arg0 = 0, arg1 = 0;
    std::string data;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(tcp::socket s) : sock_(std::move(s)) {}

    void run() {
        for (;;) {
            Message m;
            if (!read(m)) break;
            handle(m);
        }
        dead_ = true;
        std::lock_guard<std::mutex> l(streamLock_);
        streamCv_.notify_all();
    }

private:
    struct Stream {
        uint32_t remote = 0;
        bool okay = true;  // may send the next WRTE
        bool closed = false;
        // The host's pieces not yet taken by a service that reads them; each
        // is acknowledged when taken, so the host sends the next only then.
        bool takesInput = false;
        std::deque<std::string> inbox;
    };

    // One service's side of its stream, for the services of other files.
    class Io : public ServiceStream {
    public:
        Io(Connection& c, uint32_t local) : c_(c), local_(local) {}
        bool read(char* into, size_t n) override {
            while (n > 0) {
                if (at_ == piece_.size()) {
                    if (!c_.take(local_, piece_)) return false;
                    at_ = 0;
                    continue;
                }
                size_t k = std::min(n, piece_.size() - at_);
                std::memcpy(into, piece_.data() + at_, k);
                at_ += k;
                into += k;
                n -= k;
            }
            return true;
        }
        bool write(const std::string& data) override { return c_.write(local_, data); }
        void dropConnection() override {
            // What is on its way goes out first, as from a device that then disappears.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            boost::system::error_code ec;
            c_.sock_.shutdown(tcp::socket::shutdown_both, ec);
        }

    private:
        Connection& c_;
        uint32_t local_;
        std::string piece_;
        size_t at_ = 0;
    };

    bool read(Message& m) {
        unsigned char h[24];
        boost::system::error_code ec;
        asio::read(sock_, asio::buffer(h), ec);
        if (ec) return false;
        auto u32 = [&](int i) { return uint32_t(h[i]) | uint32_t(h[i + 1]) << 8 | uint32_t(h[i + 2]) << 16 | uint32_t(h[i + 3]) << 24; };
        m.cmd = u32(0);
        m.arg0 = u32(4);
        m.arg1 = u32(8);
        uint32_t len = u32(12);
        if (len > 16 * 1024 * 1024) return false;
        m.data.resize(len);
        if (len) asio::read(sock_, asio::buffer(m.data), ec);
        return !ec;
    }

    void send(uint32_t cmd, uint32_t a0, uint32_t a1, const std::string& data = "") {
        std::string buf(24, '\0');
        uint32_t sum = 0;
        for (unsigned char c : data) sum += c;
        uint32_t fields[6] = {cmd, a0, a1, uint32_t(data.size()), sum, cmd ^ 0xffffffffu};
        for (int f = 0; f < 6; ++f)
            for (int b = 0; b < 4; ++b) buf[f * 4 + b] = char((fields[f] >> (8 * b)) & 0xff);
        buf += data;
        std::lock_guard<std::mutex> hold(writeLock_);
        boost::system::error_code ec;
        asio::write(sock_, asio::buffer(buf), ec);
    }

    void acceptWhenTold() {
        while (!std::filesystem::exists(opt.acceptFile)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        logLine("accepted");
        send(A_CNXN, kVersion, kMaxPayload, banner());
    }

    std::string banner() const {
        return "device::ro.product.name=" + opt.product + ";ro.product.model=" + opt.model +
               ";ro.product.device=" + opt.device + ";features=shell_v2,cmd,stat_v2";
    }

    void handle(const Message& m) {
        switch (m.cmd) {
        case A_CNXN:
            if (opt.mode == "offline") return;  // never answer: adb keeps the device offline
            if (opt.mode == "unauthorized") {
                send(A_AUTH, 1, 0, std::string(20, 'k'));  // a token the host can never sign to our liking
                return;
            }
            send(A_CNXN, kVersion, kMaxPayload, banner());
            return;
        case A_AUTH:
            if (opt.mode == "unauthorized" && m.arg0 == 2) send(A_AUTH, 1, 0, std::string(20, 'k'));
            // The host's key: the TV shows its prompt, and with --accept-file
            // its user says yes once the file is there.
            if (opt.mode == "unauthorized" && m.arg0 == 3 && !opt.acceptFile.empty() && !prompting_.exchange(true))
                std::thread([self = shared_from_this()] { self->acceptWhenTold(); }).detach();
            return;
        case A_OPEN: open(m.arg0, m.data.c_str()); return;
        case A_OKAY: {
            std::lock_guard<std::mutex> l(streamLock_);
            auto it = streams_.find(m.arg1);
            if (it != streams_.end()) {
                it->second.remote = m.arg0;
                it->second.okay = true;
            }
            streamCv_.notify_all();
            return;
        }
        case A_WRTE: {
            std::unique_lock<std::mutex> l(streamLock_);
            auto it = streams_.find(m.arg1);
            if (it != streams_.end() && it->second.takesInput && !it->second.closed) {
                it->second.inbox.push_back(m.data);
                streamCv_.notify_all();
                return;
            }
            l.unlock();
            send(A_OKAY, m.arg1, m.arg0);  // a shell's input is taken and dropped
            return;
        }
        case A_CLSE: {
            std::lock_guard<std::mutex> l(streamLock_);
            auto it = streams_.find(m.arg1);
            if (it != streams_.end()) it->second.closed = true;
            streamCv_.notify_all();
            return;
        }
        default: return;
        }
    }

    void open(uint32_t remote, std::string service) {
        logLine(service);
        if (!opt.dropOnOpen.empty() && service.find(opt.dropOnOpen) != std::string::npos) {
            // Gone before the command could start.
            boost::system::error_code ec;
            sock_.shutdown(tcp::socket::shutdown_both, ec);
            sock_.close(ec);
            return;
        }
        uint32_t local = nextId_++;
        bool isSync = service.rfind("sync:", 0) == 0;
        bool isExec = service.rfind("exec:", 0) == 0;
        {
            std::lock_guard<std::mutex> l(streamLock_);
            Stream& st = streams_[local];
            st.remote = remote;
            st.takesInput = isSync || isExec;
        }
        send(A_OKAY, local, remote);
        auto self = shared_from_this();
        if (service.rfind("shell", 0) == 0) {
            size_t colon = service.find(':');
            std::string args = service.substr(0, colon);
            std::string cmd = colon == std::string::npos ? "" : service.substr(colon + 1);
            bool v2 = args.find(",v2") != std::string::npos;
            std::thread([self, local, cmd, v2] { self->shell(local, cmd, v2); }).detach();
        } else if (isSync) {
            std::thread([self, local] { self->serve(local, [](ServiceStream& io) { serveSync(io); }); }).detach();
        } else if (isExec) {
            std::string cmd = service.substr(5);
            std::thread([self, local, cmd] { self->exec(local, cmd); }).detach();
        } else {
            send(A_CLSE, local, remote);  // reboot: and what this device does not know
        }
    }

    // Runs one service of another file on `local`'s stream, then closes it.
    template <class Service>
    void serve(uint32_t local, Service service) {
        Io io(*this, local);
        service(io);
        finish(local);
    }

    // "exec:CMD": the package manager's streamed install, screencap, or a
    // command whose merged output is the stream (no exit status, as exec-out).
    void exec(uint32_t local, const std::string& cmd) {
        size_t sizeAt = cmd.rfind(" -S ");
        if (cmd.rfind("cmd package 'install'", 0) == 0 && sizeAt != std::string::npos) {
            uint64_t size = std::strtoull(cmd.c_str() + sizeAt + 4, nullptr, 10);
            serve(local, [size](ServiceStream& io) { serveInstall(io, size); });
        } else if (cmd == "screencap '-p'" || cmd == "screencap -p") {  // adb 29 quotes each argument
            serve(local, [](ServiceStream& io) { serveScreencap(io); });
        } else {
            {
                std::lock_guard<std::mutex> l(streamLock_);
                streams_[local].takesInput = false;
                for (size_t i = 0; i < streams_[local].inbox.size(); ++i)
                    send(A_OKAY, local, streams_[local].remote);
                streams_[local].inbox.clear();
            }
            shell(local, cmd, false);
        }
    }

    // Waits for the host's next piece of `local`'s stream and acknowledges
    // it; false when the stream or the connection ended first.
    bool take(uint32_t local, std::string& piece) {
        std::unique_lock<std::mutex> l(streamLock_);
        streamCv_.wait(l, [&] { return dead_ || streams_[local].closed || !streams_[local].inbox.empty(); });
        Stream& st = streams_[local];
        if (st.inbox.empty()) return false;
        piece = std::move(st.inbox.front());
        st.inbox.pop_front();
        uint32_t remote = st.remote;
        l.unlock();
        send(A_OKAY, local, remote);
        return true;
    }

    void finish(uint32_t local) {
        uint32_t remote;
        {
            std::lock_guard<std::mutex> l(streamLock_);
            Stream& st = streams_[local];
            remote = st.remote;
            st.takesInput = false;
            st.inbox.clear();
            if (st.closed) return;  // the host closed it first
            st.closed = true;
        }
        send(A_CLSE, local, remote);
    }

    // Sends one WRTE and waits for the host's OKAY, as the protocol asks.
    bool write(uint32_t local, const std::string& data) {
        for (size_t at = 0; at < data.size(); at += kMaxPayload / 2) {
            std::unique_lock<std::mutex> l(streamLock_);
            streamCv_.wait(l, [&] { return dead_ || streams_[local].okay || streams_[local].closed; });
            if (dead_ || streams_[local].closed) return false;
            streams_[local].okay = false;
            uint32_t remote = streams_[local].remote;
            l.unlock();
            send(A_WRTE, local, remote, data.substr(at, kMaxPayload / 2));
        }
        return true;
    }

    static std::string packet(char id, const std::string& data) {
        std::string p(1, id);
        uint32_t n = uint32_t(data.size());
        for (int b = 0; b < 4; ++b) p += char((n >> (8 * b)) & 0xff);
        return p + data;
    }

    void shell(uint32_t local, const std::string& cmd, bool v2) {
        if (dropsOn(cmd)) {
            write(local, v2 ? packet(1, "partial\n") : "partial\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            boost::system::error_code ec;
            sock_.shutdown(tcp::socket::shutdown_both, ec);
            sock_.close(ec);
            return;
        }
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, v2 ? err[1] : out[1], 2);
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        posix_spawn_file_actions_addchdir_np(&fa, opt.workdir.c_str());
        std::string c = cmd;
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), c.data(), nullptr};
        pid_t pid;
        int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        close(err[1]);
        int status = 127;
        if (rc == 0) {
            pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
            int open = 2;
            while (open > 0) {
                if (poll(fds, 2, -1) < 0) break;
                for (int i = 0; i < 2; ++i) {
                    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                    char buf[16384];
                    ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                    if (n <= 0) {
                        fds[i].fd = -1;
                        --open;
                        continue;
                    }
                    std::string chunk(buf, size_t(n));
                    if (!write(local, v2 ? packet(char(i + 1), chunk) : chunk)) {
                        kill(pid, SIGKILL);
                        open = 0;
                        break;
                    }
                }
            }
            waitpid(pid, &status, 0);
            status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        close(out[0]);
        close(err[0]);
        if (v2) write(local, packet(3, std::string(1, char(status))));
        uint32_t remote;
        {
            std::lock_guard<std::mutex> l(streamLock_);
            remote = streams_[local].remote;
        }
        send(A_CLSE, local, remote);
    }

    tcp::socket sock_;
    std::mutex writeLock_;
    std::mutex streamLock_;
    std::condition_variable streamCv_;
    std::map<uint32_t, Stream> streams_;
    std::atomic<uint32_t> nextId_{1};
    std::atomic<bool> dead_{false};
    std::atomic<bool> prompting_{false};
};

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return std::string(i + 1 < argc ? argv[++i] : ""); };
        if (a == "--listen") opt.listen.push_back(next());
        else if (a == "--model") opt.model = next();
        else if (a == "--product") opt.product = next();
        else if (a == "--device") opt.device = next();
        else if (a == "--mode") opt.mode = next();
        else if (a == "--accept-file") opt.acceptFile = next();
        else if (a == "--drop-on") opt.dropOn = next();
        else if (a == "--drop-on-open") opt.dropOnOpen = next();
        else if (a == "--install-fail") opt.installFail = next();
        else if (a == "--screen-fail") opt.screenFail = next();
        else if (a == "--rate") opt.rateMBps = std::strtod(next().c_str(), nullptr);
        else if (a == "--workdir") opt.workdir = next();
        else if (a == "--log") opt.log = next();
    }
    signal(SIGPIPE, SIG_IGN);
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    for (const auto& l : opt.listen) {
        size_t colon = l.rfind(':');
        tcp::endpoint ep(asio::ip::make_address(l.substr(0, colon)), uint16_t(std::stoi(l.substr(colon + 1))));
        acceptors.push_back(std::make_unique<tcp::acceptor>(io, ep));
    }
    for (auto& a : acceptors) {
        std::thread([&io, acc = a.get()] {
            for (;;) {
                tcp::socket s(io);
                boost::system::error_code ec;
                acc->accept(s, ec);
                if (ec) continue;
                // Small sync replies would otherwise wait for a delayed ACK.
                s.set_option(tcp::no_delay(true), ec);
                auto c = std::make_shared<Connection>(std::move(s));
                std::thread([c] { c->run(); }).detach();
            }
        }).detach();
    }
    std::cout << "ready" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
