// Windows side of files, folders and program paths.
#include "platform/files.h"

#include <vector>

#include "core/text.h"
#include "platform/system.h"
#include "platform/windows_common.h"

namespace platform {

std::optional<std::string> homeDir() { return getEnv("USERPROFILE"); }

std::optional<std::string> executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

namespace {
bool isAbsolute(std::string_view p) {
    return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
           (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'));
}

bool isFile(const std::string& path) {
    DWORD a = ::GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t semi = s.find(';', start);
        std::string part = s.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        // PATH entries may be quoted.
        if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
        if (!part.empty()) out.push_back(part);
        if (semi == std::string::npos) return out;
        start = semi + 1;
    }
}
} // namespace

std::optional<std::string> lookPath(const std::string& name) {
    // The extensions that PATHEXT offers, of which only real programs count:
    // a ".bat" or ".cmd" would run through cmd.exe.
    std::vector<std::string> exts;
    for (const auto& e : splitList(getEnv("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD"))) {
        std::string low = core::asciiLower(e);
        if (low == ".exe" || low == ".com") exts.push_back(low);
    }
    if (exts.empty()) exts = {".com", ".exe"};
    auto tryFile = [&](const std::string& base) -> std::optional<std::string> {
        for (const auto& e : exts)
            if (isFile(base + e)) return base + e;
        return std::nullopt;
    };
    if (name.find_first_of("\\/:") != std::string::npos) {
        if (!isAbsolute(name)) return std::nullopt;
        return tryFile(name);
    }
    for (const auto& dir : splitList(getEnv("PATH").value_or(""))) {
        // A relative entry would name the working folder or one below it.
        if (!isAbsolute(dir)) continue;
        char last = dir.back();
        if (auto hit = tryFile(dir + (last == '\\' || last == '/' ? "" : "\\") + name)) return hit;
    }
    return std::nullopt;
}

char pathSeparator() { return '\\'; }

FileInfo statPath(const std::string& path) {
    // Opening the path follows links to what they name.
    Handle h(::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.h) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.h, &info)) return {};
    return {true, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

core::Status makeDirs(const std::string& path) {
    if (path.empty()) return core::fail("mkdir: empty path");
    // Skip the volume: "C:\" or "\\server\share\".
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        pos = 2;
    } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
        pos = path.find_first_of("\\/", 2);
        if (pos != std::string::npos) pos = path.find_first_of("\\/", pos + 1);
        if (pos == std::string::npos) pos = path.size();
    }
    for (;;) {
        pos = path.find_first_of("\\/", pos + 1);
        std::string part = path.substr(0, pos);
        if (!part.empty() && part.back() != ':' && !::CreateDirectoryW(wide(part).c_str(), nullptr)) {
            DWORD err = ::GetLastError();
            if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED)
                return core::fail("mkdir " + part + ": " + systemText(err));
        }
        if (pos == std::string::npos) break;
    }
    if (!statPath(path).isDir) return core::fail("mkdir " + path + ": not a directory");
    return {};
}

core::Status renameReplace(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return core::fail("rename " + from + " " + to + ": " + lastErrorText());
    return {};
}

core::Status makeExecutable(const std::string&) { return {}; }

void File::close() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

core::Result<File> createTruncate(const std::string& path) {
    HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return core::fail("open " + path + ": " + lastErrorText());
    return File(reinterpret_cast<std::intptr_t>(h));
}

core::Result<File> createExclusive(const std::string& path) {
    // No sharing for writes, and deletes allowed so that a stop may remove
    // the file while a run still has it open for reading.
    HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return core::fail("open " + path + ": " + lastErrorText());
    return File(reinterpret_cast<std::intptr_t>(h));
}

core::Status writeAll(File& f, std::string_view data) {
    HANDLE h = reinterpret_cast<HANDLE>(f.handle());
    while (!data.empty()) {
        DWORD n = 0;
        if (!::WriteFile(h, data.data(), DWORD(std::min<size_t>(data.size(), 1 << 20)), &n, nullptr) || n == 0) {
            DWORD err = ::GetLastError();
            bool full = err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL;
            return core::fail("write: " + systemText(err), full ? core::ErrorKind::NoSpace : core::ErrorKind::Other);
        }
        data.remove_prefix(n);
    }
    return {};
}

core::Result<File> openRead(const std::string& path) {
    HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
        return core::fail("open " + path + ": " + systemText(err),
                          missing ? core::ErrorKind::NotFound : core::ErrorKind::Other);
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

core::Result<size_t> readSome(File& f, char* into, size_t max) {
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(f.handle()), into, DWORD(std::min<size_t>(max, 1 << 20)), &n, nullptr))
        return core::fail("read: " + lastErrorText());
    return size_t(n);
}

core::Result<std::uint64_t> fileSize(File& f) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(f.handle()), &size)) return core::fail("stat: " + lastErrorText());
    return std::uint64_t(size.QuadPart);
}

core::Status removeFile(const std::string& path) {
    if (!::DeleteFileW(wide(path).c_str())) {
        DWORD err = ::GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            return core::fail("remove " + path + ": " + systemText(err));
    }
    return {};
}

core::Result<std::uint64_t> freeSpace(const std::string& folder) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(wide(folder).c_str(), &available, nullptr, nullptr))
        return core::fail("free space " + folder + ": " + lastErrorText());
    return std::uint64_t(available.QuadPart);
}

core::Result<std::vector<std::string>> filesIn(const std::string& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
        return core::fail("open " + folder + ": " + lastErrorText());
    }
    std::vector<std::string> out;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(narrow(found.cFileName));
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return out;
}

} // namespace platform
