// The emulated device's package manager and screen: a streamed install
// keeps the package's bytes at WORKDIR/installed/N.apk (N = 1, 2, ...) for
// the test to compare, and screencap draws a small PNG.
#include "emulated_device.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace emulated {

namespace {

namespace fs = std::filesystem;

std::string be32(uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

uint32_t crc32(const std::string& data) {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t adler32(const std::string& data) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A zlib stream of stored blocks: no compressor needed, and any inflater reads it.
std::string storedZlib(const std::string& raw) {
    std::string z = "\x78\x01";
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(raw.size() - at, 65535);
        bool last = at + n == raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xff);
        z += char(n >> 8);
        z += char(~n & 0xff);
        z += char((~n >> 8) & 0xff);
        z += raw.substr(at, n);
        at += n;
    } while (at < raw.size());
    return z + be32(adler32(raw));
}

std::string chunk(const std::string& type, const std::string& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

std::mutex installLock;

// The next free WORKDIR/installed/N.apk.
fs::path nextInstalledName() {
    fs::path dir = fs::path(opt.workdir) / "installed";
    for (unsigned n = 1;; ++n) {
        fs::path p = dir / (std::to_string(n) + ".apk");
        if (!fs::exists(p)) return p;
    }
}

} // namespace

std::string pngImage(unsigned width, unsigned height) {
    std::string raw;
    raw.reserve(size_t(height) * (1 + 3 * size_t(width)));
    for (unsigned y = 0; y < height; ++y) {
        raw += '\0';  // filter type None
        for (unsigned x = 0; x < width; ++x) {
            raw += char(x * 255 / std::max(1u, width - 1));
            raw += char(y * 255 / std::max(1u, height - 1));
            raw += char(0x80);
        }
    }
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", storedZlib(raw)) + chunk("IEND", "");
}

// Takes all SIZE bytes before it answers, as the package manager does, into
// a file of its own; a ZIP (what every APK is) is kept, anything else is
// refused with the words of Android's package parser.
void serveInstall(ServiceStream& s, uint64_t size) {
    static std::atomic<unsigned> sessions{0};
    unsigned session = ++sessions;
    fs::path dir = fs::path(opt.workdir) / "installed";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::path incoming = dir / (".session-" + std::to_string(::getpid()) + "-" + std::to_string(session));
    int fd = ::open(incoming.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> piece(64 * 1024);
    std::string head;
    bool written = fd >= 0;
    for (uint64_t left = size; left > 0;) {
        size_t n = size_t(std::min<uint64_t>(left, piece.size()));
        if (!s.read(piece.data(), n)) {
            if (fd >= 0) ::close(fd);
            fs::remove(incoming, ec);
            return;  // the host went away: no answer, nothing kept
        }
        carry(n);
        if (head.size() < 4) head.append(piece.data(), std::min<size_t>(n, 4 - head.size()));
        if (written && ::write(fd, piece.data(), n) != ssize_t(n)) written = false;
        left -= n;
        if (dropsOn("install")) {
            ::close(fd);
            fs::remove(incoming, ec);
            s.dropConnection();
            return;
        }
    }
    if (fd >= 0) ::close(fd);
    std::string tmp = "/data/app/vmdl" + std::to_string(100000 + session) + ".tmp/base.apk";
    std::string reply;
    if (head != std::string("PK\x03\x04", 4))
        reply = "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse " + tmp + ": Failed to load asset path " + tmp + "]";
    else if (!written)
        reply = "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]";
    else if (!opt.installFail.empty())
        reply = "Failure [" + opt.installFail + "]";
    if (reply.empty()) {
        std::lock_guard<std::mutex> hold(installLock);
        fs::rename(incoming, nextInstalledName(), ec);
        reply = ec ? "Failure [INSTALL_FAILED_INTERNAL_ERROR: " + ec.message() + "]" : "Success";
    }
    fs::remove(incoming, ec);
    s.write(reply + "\n");
}

// Android's screencap writes its errors where its image would go, and
// exec-out has no separate error stream: the words arrive as the output.
void serveScreencap(ServiceStream& s) {
    if (!opt.screenFail.empty()) s.write(opt.screenFail + "\n");
    else s.write(pngImage(64, 36));
}

} // namespace emulated
