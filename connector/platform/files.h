#pragma once
// Files, folders and the paths of programs. One POSIX unit (files_posix.cpp)
// and one Windows unit (files_windows.cpp); CMake picks one. Paths are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace platform {

std::optional<std::string> homeDir();
std::optional<std::string> executablePath();
// The command lookup of the shell: an absolute path, or nullopt. Results that
// would come from the working folder count as failure.
std::optional<std::string> lookPath(const std::string& name);
char pathSeparator();

struct FileInfo {
    bool exists = false;
    bool isDir = false;
};
FileInfo statPath(const std::string& path);  // follows links
core::Status makeDirs(const std::string& path);  // with parents, mode 0755
core::Status renameReplace(const std::string& from, const std::string& to);
core::Status makeExecutable(const std::string& path);  // mode 0755; nothing to do on Windows

// A file opened for writing; closed when it goes away, or earlier by close().
class File {
public:
    explicit File(std::intptr_t handle) : handle_(handle) {}
    File(File&& o) noexcept : handle_(std::exchange(o.handle_, -1)) {}
    File& operator=(File&& o) noexcept {
        if (this != &o) {
            close();
            handle_ = std::exchange(o.handle_, -1);
        }
        return *this;
    }
    ~File() { close(); }
    std::intptr_t handle() const { return handle_; }
    void close();  // errors are ignored

private:
    std::intptr_t handle_ = -1;
};
// Created when missing, truncated when present, mode 0666.
core::Result<File> createTruncate(const std::string& path);
// Created only when nothing has the name yet, for writing, readable by its
// user alone (mode 0600; on Windows the folder's user-only rights).
core::Result<File> createExclusive(const std::string& path);
// A full disk is an error of kind NoSpace.
core::Status writeAll(File& f, std::string_view data);

core::Result<File> openRead(const std::string& path);
// Up to `max` bytes; 0 at the end of the file.
core::Result<size_t> readSome(File& f, char* into, size_t max);
core::Result<std::uint64_t> fileSize(File& f);

// A file that is not there counts as removed.
core::Status removeFile(const std::string& path);
// Bytes that the user may still write on the disk of `folder`.
core::Result<std::uint64_t> freeSpace(const std::string& folder);
// The names of the files (not folders) in `folder`.
core::Result<std::vector<std::string>> filesIn(const std::string& folder);

} // namespace platform
