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

core::Status writeAll(File& f, std::string_view data) {
    HANDLE h = reinterpret_cast<HANDLE>(f.handle());
    while (!data.empty()) {
        DWORD n = 0;
        if (!::WriteFile(h, data.data(), DWORD(std::min<size_t>(data.size(), 1 << 20)), &n, nullptr) || n == 0)
            return core::fail("write: " + lastErrorText());
        data.remove_prefix(n);
    }
    return {};
}

} // namespace platform
