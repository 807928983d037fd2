// POSIX side of files, folders and program paths.
#include "platform/files.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

core::Result<File> createExclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return core::fail("open " + path + ": " + errnoText(errno));
    return File(fd);
}

core::Status writeAll(File& f, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(int(f.handle()), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : ENOSPC;
            return core::fail("write: " + errnoText(e),
                              e == ENOSPC || e == EDQUOT ? core::ErrorKind::NoSpace : core::ErrorKind::Other);
        }
        data.remove_prefix(size_t(n));
    }
    return {};
}

core::Result<File> openRead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return core::fail("open " + path + ": " + errnoText(errno),
                          errno == ENOENT ? core::ErrorKind::NotFound : core::ErrorKind::Other);
    return File(fd);
}

core::Result<size_t> readSome(File& f, char* into, size_t max) {
    for (;;) {
        ssize_t n = ::read(int(f.handle()), into, max);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return core::fail("read: " + errnoText(errno));
        return size_t(n);
    }
}

core::Result<std::uint64_t> fileSize(File& f) {
    struct stat st {};
    if (::fstat(int(f.handle()), &st) != 0) return core::fail("stat: " + errnoText(errno));
    return std::uint64_t(st.st_size);
}

core::Status removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return core::fail("remove " + path + ": " + errnoText(errno));
    return {};
}

core::Result<std::uint64_t> freeSpace(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return core::fail("statvfs " + folder + ": " + errnoText(errno));
    return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

core::Result<std::vector<std::string>> filesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return core::fail("open " + folder + ": " + errnoText(errno));
    std::vector<std::string> out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            out.push_back(name);
    }
    ::closedir(dir);
    return out;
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
