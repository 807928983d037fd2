// A stand-in for adb, driven by a scenario file, for tests that need exact
// outputs. FAKE_ADB_SCENARIO names a JSON file:
//   {"rules": [{"args": ["devices", "-l"], "prefix": false,
//               "steps": [{"out": "..."}, {"err": "..."}, {"sleep": 1.5},
//                         {"linger": 5}, {"spawn": "ls /proc/self/fd"},
//                         {"stdin": true}],
//               "exit": 0}]}
// The first rule whose args equal the argument vector (or start it, with
// "prefix") is played. Without a matching rule "version" prints a 1.0.41
// version text and everything else exits 0 silently. FAKE_ADB_RECORD names a
// file to which every run appends its argument vector as one JSON line.
// "linger" leaves a process behind that holds the output open for that many
// seconds; "spawn" runs a shell command (POSIX only); "zeros" writes that many
// NUL bytes. For file transfers: {"keep": I, "to": PATH} copies the file named
// by argument I to PATH (what reached "the device"), {"fill": I, "from": PATH}
// writes PATH's bytes into the file named by argument I (a pull), and
// {"cat": PATH} writes PATH's bytes to standard output (exec-out). FAKE_ADB_PIDS names a file to which each run, and each process it
// leaves behind, appends its process id. It builds for Windows
// too, where the connector can capture only a Windows program's output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

using nlohmann::json;

namespace {

void put(FILE* f, const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
}

bool matches(const json& rule, const std::vector<std::string>& args) {
    if (!rule.contains("args")) return true;
    std::vector<std::string> want = rule["args"].get<std::vector<std::string>>();
    bool prefix = rule.value("prefix", false);
    if (prefix ? want.size() > args.size() : want.size() != args.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != args[i]) return false;
    return true;
}

#ifdef _WIN32
std::string narrow(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The arguments exactly as Windows' own parser splits the command line.
std::vector<std::string> arguments(int, char**) {
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    for (int i = 1; i < n; ++i) out.push_back(narrow(w[i]));
    LocalFree(w);
    return out;
}

std::optional<std::filesystem::path> envPath(const wchar_t* name) {
    const wchar_t* v = _wgetenv(name);
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
}

// A copy of ourselves that inherits our output and sleeps.
void linger(double seconds) {
    wchar_t self[32768];
    GetModuleFileNameW(nullptr, self, 32768);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --linger " + std::to_wstring(seconds);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}
#else
std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

std::optional<std::filesystem::path> envPath(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
}

void notePid();

void linger(double seconds) {
    if (fork() == 0) {
        notePid();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        _exit(0);
    }
}
#endif

#ifdef _WIN32
#define ENV_NAME(n) L##n
#else
#define ENV_NAME(n) n
#endif

void notePid() {
#ifdef _WIN32
    long pid = long(GetCurrentProcessId());
#else
    long pid = long(getpid());
#endif
    if (auto pids = envPath(ENV_NAME("FAKE_ADB_PIDS")))
        std::ofstream(*pids, std::ios::app | std::ios::binary) << std::to_string(pid) + "\n" << std::flush;
}

void zeros(long long n) {
    static const std::string block(65536, '\0');
    while (n > 0) {
        size_t take = size_t(std::min<long long>(n, block.size()));
        if (std::fwrite(block.data(), 1, take, stdout) != take) return;
        n -= (long long)take;
    }
    std::fflush(stdout);
}

// A UTF-8 path as the system names it: on Windows a narrow path is read in
// the ANSI code page, which would lose a Polish user name.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

void copyBytes(std::istream& in, std::ostream& out) {
    std::vector<char> block(65536);
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        out.write(block.data(), in.gcount());
    }
    out.flush();
}

void cat(const std::string& from) {
    std::ifstream in(pathOf(from), std::ios::binary);
    std::vector<char> block(65536);
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        std::fwrite(block.data(), 1, size_t(in.gcount()), stdout);
    }
    std::fflush(stdout);
}

int play(const json& rule, const std::vector<std::string>& args) {
    for (const auto& step : rule.value("steps", json::array())) {
        if (step.contains("out")) put(stdout, step["out"].get<std::string>());
        if (step.contains("err")) put(stderr, step["err"].get<std::string>());
        if (step.contains("sleep"))
            std::this_thread::sleep_for(std::chrono::duration<double>(step["sleep"].get<double>()));
        if (step.contains("linger")) linger(step["linger"].get<double>());
        if (step.contains("zeros")) zeros(step["zeros"].get<long long>());
        if (step.contains("spawn")) std::system(step["spawn"].get<std::string>().c_str());
        if (step.contains("keep")) {
            std::ifstream in(pathOf(args.at(step["keep"].get<size_t>())), std::ios::binary);
            std::ofstream out(pathOf(step["to"].get<std::string>()), std::ios::binary | std::ios::trunc);
            copyBytes(in, out);
        }
        if (step.contains("fill")) {
            std::ifstream in(pathOf(step["from"].get<std::string>()), std::ios::binary);
            std::ofstream out(pathOf(args.at(step["fill"].get<size_t>())), std::ios::binary | std::ios::trunc);
            copyBytes(in, out);
        }
        if (step.contains("cat")) cat(step["cat"].get<std::string>());
        if (step.contains("stdin")) {
            std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
            put(stdout, "stdin:" + std::to_string(all.size()) + "\n");
        }
    }
    return rule.value("exit", 0);
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> args = arguments(argc, argv);
    if (args.size() == 2 && args[0] == "--linger") {
        notePid();
        std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(args[1])));
        return 0;
    }
    notePid();
    if (auto record = envPath(ENV_NAME("FAKE_ADB_RECORD"))) {
        std::ofstream(*record, std::ios::app | std::ios::binary) << json(args).dump() + "\n" << std::flush;
    }
    json scenario = json::object();
    if (auto path = envPath(ENV_NAME("FAKE_ADB_SCENARIO"))) {
        std::ifstream in(*path);
        if (in) scenario = json::parse(in, nullptr, false);
        if (scenario.is_discarded()) scenario = json::object();
    }
    for (const auto& rule : scenario.value("rules", json::array()))
        if (matches(rule, args)) return play(rule, args);
    if (args.size() == 1 && args[0] == "version") {
        put(stdout, "Android Debug Bridge version 1.0.41\nVersion 35.0.2-fake\nInstalled as fake\n");
    }
    return 0;
}
