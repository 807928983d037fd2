// POSIX side of files, folders and program paths.
#include "platform/files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_errors.h"
#include "platform/system.h"

namespace platform {

std::optional<std::string> homeDir() { return getEnv("HOME"); }

std::optional<std::string> executablePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    return std::string(buf, size_t(n));
}

namespace {
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}
} // namespace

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

FileInfo statPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode)};
}

core::Status makeDirs(const std::string& path) {
    if (path.empty()) return core::fail("mkdir: empty path");
    size_t pos = 0;
    for (;;) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return core::fail("mkdir " + part + ": " + errnoText(errno));
        if (pos == std::string::npos) break;
    }
    if (!statPath(path).isDir) return core::fail("mkdir " + path + ": not a directory");
    return {};
}

void File::close() {
    if (handle_ >= 0) ::close(int(handle_));
    handle_ = -1;
}

core::Result<File> createTruncate(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return core::fail("open " + path + ": " + errnoText(errno));
    return File(fd);
}

core::Status writeAll(File& f, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(int(f.handle()), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return core::fail("write: " + errnoText(errno));
        data.remove_prefix(size_t(n));
    }
    return {};
}

core::Status renameReplace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return core::fail("rename " + from + " " + to + ": " + errnoText(errno));
    return {};
}

core::Status makeExecutable(const std::string& path) {
    if (::chmod(path.c_str(), 0755) != 0) return core::fail("chmod " + path + ": " + errnoText(errno));
    return {};
}

} // namespace platform
