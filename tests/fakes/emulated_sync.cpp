// The emulated device's file-sync service, as adbd speaks it to adb 29: each
// request is a 4-byte id, a 32-bit little-endian length and a path; files
// travel as DATA pieces of at most 64 KiB, so neither side holds a whole file.
#include "emulated_device.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emulated {

namespace {

constexpr size_t kSyncDataMax = 64 * 1024;
constexpr uint32_t kSyncPathMax = 1024;

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int b = 0; b < 4; ++b) s[b] = char((v >> (8 * b)) & 0xff);
    return s;
}

std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

uint32_t u32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

std::string fail(const std::string& message) { return "FAIL" + le32(uint32_t(message.size())) + message; }

// adbd's words: what it tried, then the system's text for errno.
std::string failErrno(const std::string& reason) { return fail(reason + ": " + std::strerror(errno)); }

// The old STAT: mode, size and time, all zero for a path that is not there.
bool statV1(ServiceStream& s, const std::string& path) {
    struct stat st {};
    if (::lstat(pathInWorkdir(path).c_str(), &st) != 0) st = {};
    return s.write("STAT" + le32(st.st_mode) + le32(uint32_t(st.st_size)) + le32(uint32_t(st.st_mtime)));
}

// STA2 follows links and LST2 does not; a failure carries its errno, which
// adb prints ("No such file or directory").
bool statV2(ServiceStream& s, const std::string& id, const std::string& path) {
    struct stat st {};
    std::string local = pathInWorkdir(path);
    int rc = id == "STA2" ? ::stat(local.c_str(), &st) : ::lstat(local.c_str(), &st);
    uint32_t error = rc == 0 ? 0 : uint32_t(errno);
    if (rc != 0) st = {};
    return s.write(id + le32(error) + le64(st.st_dev) + le64(st.st_ino) + le32(st.st_mode) + le32(uint32_t(st.st_nlink)) +
                   le32(st.st_uid) + le32(st.st_gid) + le64(uint64_t(st.st_size)) + le64(uint64_t(st.st_atime)) +
                   le64(uint64_t(st.st_mtime)) + le64(uint64_t(st.st_ctime)));
}

// One DENT per entry but "." and "..", then DONE; a folder that cannot be
// read lists as empty, as adbd lists it.
bool list(ServiceStream& s, const std::string& path) {
    std::string local = pathInWorkdir(path);
    if (DIR* d = ::opendir(local.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::lstat((local + "/" + name).c_str(), &st) != 0) continue;
            if (!s.write("DENT" + le32(st.st_mode) + le32(uint32_t(st.st_size)) + le32(uint32_t(st.st_mtime)) +
                         le32(uint32_t(name.size())) + name)) {
                ::closedir(d);
                return false;
            }
        }
        ::closedir(d);
    }
    return s.write("DONE" + std::string(16, '\0'));
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Opens the file that SEND names as adbd does: a new file first, with the
// folders above it made when they are missing, else the one already there.
int openForSend(const std::string& local, unsigned mode, bool& created, std::string& error) {
    int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(local).parent_path(), ec);
        if (ec) {
            errno = ec.value();
            error = "secure_mkdirs failed: " + std::string(std::strerror(errno));
            return -1;
        }
        fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(local.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) error = "couldn't create file: " + std::string(std::strerror(errno));
    return fd;
}

// SEND "path,mode", then DATA pieces and DONE with the file's time; OKAY
// when all of it is written, else FAIL. A file that this SEND created and
// did not finish is removed. After a failure the service ends, as adbd's does.
bool receiveFile(ServiceStream& s, const std::string& pathAndMode) {
    size_t comma = pathAndMode.rfind(',');
    if (comma == std::string::npos) {
        s.write(fail("missing , in ID_SEND"));
        return false;
    }
    std::string local = pathInWorkdir(pathAndMode.substr(0, comma));
    unsigned mode = unsigned(std::strtoul(pathAndMode.c_str() + comma + 1, nullptr, 0)) & 0777;
    bool created = false;
    std::string error;
    int fd = openForSend(local, mode, created, error);
    auto dropFile = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (created) ::unlink(local.c_str());
        created = false;
    };
    std::vector<char> piece(kSyncDataMax);
    uint32_t mtime = 0;
    for (;;) {
        char head[8];
        if (!s.read(head, sizeof head)) {
            dropFile();  // the host went away half way
            return false;
        }
        std::string id(head, 4);
        uint32_t len = u32(head + 4);
        if (id == "DONE") {
            mtime = len;
            break;
        }
        if (id != "DATA" || len > kSyncDataMax) {
            dropFile();
            s.write(fail(id != "DATA" ? "invalid data message" : "oversize data message"));
            return false;
        }
        if (!s.read(piece.data(), len)) {
            dropFile();
            return false;
        }
        carry(len);  // the host sends the next piece once this one is taken
        if (fd >= 0 && !writeAll(fd, piece.data(), len)) {
            error = "write failed: " + std::string(std::strerror(errno));
            dropFile();
        }
        if (dropsOn(pathAndMode)) {
            dropFile();
            s.dropConnection();
            return false;
        }
    }
    if (fd >= 0) {
        struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
    if (!error.empty()) {
        s.write(fail(error));
        return false;
    }
    return s.write("OKAY" + le32(0));
}

// RECV "path": DATA pieces of at most 64 KiB, then DONE; FAIL when the file
// cannot be opened or read. DONE goes out with the last piece: one stream
// write fewer, which a small file would otherwise wait for.
bool sendFile(ServiceStream& s, const std::string& path) {
    int fd = ::open(pathInWorkdir(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        s.write(failErrno("open failed"));
        return false;
    }
    std::string pending, piece(kSyncDataMax, '\0');
    for (;;) {
        ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            s.write(pending + failErrno("read failed"));
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (!pending.empty() && !s.write(pending)) {
            ::close(fd);
            return false;
        }
        pending = "DATA" + le32(uint32_t(n)) + piece.substr(0, size_t(n));
        carry(size_t(n));
        if (dropsOn(path)) {
            s.write(pending);
            ::close(fd);
            s.dropConnection();
            return false;
        }
    }
    ::close(fd);
    return s.write(pending + "DONE" + le32(0));
}

} // namespace

std::string pathInWorkdir(const std::string& devicePath) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= devicePath.size()) {
        size_t slash = devicePath.find('/', at);
        if (slash == std::string::npos) slash = devicePath.size();
        std::string part = devicePath.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string local = opt.workdir;
    for (const auto& p : parts) local += "/" + p;
    return local;
}

void serveSync(ServiceStream& s) {
    for (;;) {
        char head[8];
        if (!s.read(head, sizeof head)) return;
        std::string id(head, 4);
        uint32_t len = u32(head + 4);
        if (id == "QUIT") {
            logLine("sync QUIT");
            return;
        }
        if (len > kSyncPathMax) {
            s.write(fail("path too long"));
            return;
        }
        std::string path(len, '\0');
        if (!s.read(path.data(), len)) return;
        logLine("sync " + id + " " + path);
        bool ok = false;
        if (id == "STAT") ok = statV1(s, path);
        else if (id == "STA2" || id == "LST2") ok = statV2(s, id, path);
        else if (id == "LIST") ok = list(s, path);
        else if (id == "SEND") ok = receiveFile(s, path);
        else if (id == "RECV") ok = sendFile(s, path);
        else s.write(fail("unknown command " + id));
        if (!ok) return;
    }
}

} // namespace emulated
