// Windows side of the platform layer. Text is UTF-8 inside the program and
// UTF-16 at every system call; only the wide (W) functions are used, since
// user folders hold names outside the ANSI code page.
#include "platform/sys.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/cmdline.h"
#include "core/text.h"
#include "platform/console_events.h"

namespace sys {
namespace {

// The first call measures and the second converts, so "é", two bytes, becomes one unit. The length
// is passed explicitly, so s needs no terminator and none is counted. Empty text returns early
// because the API treats a length of 0 as an error. With flags 0, invalid UTF-8 is replaced and
// does not fail the call.
std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

// The way back from `wide`, with the same two calls. The last two arguments must be null for
// CP_UTF8.
std::string narrow(std::wstring_view s) {
    if (s.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Windows allocates the message buffer itself, which is why the address of buf is passed and
// LocalFree is needed. The text ends in a line break, hence the trim. A code without a message
// gives, for example, "error 12345", so the result is never empty.
std::string systemText(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n ? std::string(core::trimSpace(narrow(std::wstring_view(buf, n)))) : "";
    if (buf) ::LocalFree(buf);
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

// Call it directly after the failed function: other API calls in between may overwrite the
// thread's last error.
std::string lastErrorText() { return systemText(::GetLastError()); }

// Sole owner of a kernel handle: it can be moved but not copied, so each handle is closed once.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    // Some functions report failure as INVALID_HANDLE_VALUE and others as null. Both are stored as
    // null, so one test of `h` covers them.
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    Handle(Handle&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            if (h) ::CloseHandle(h);
            h = std::exchange(o.h, nullptr);
        }
        return *this;
    }
    ~Handle() {
        if (h) ::CloseHandle(h);
    }
    // Gives up ownership without closing; the caller then has to close the handle or put it in
    // another Handle.
    HANDLE release() { return std::exchange(h, nullptr); }
};

// The pipe that carries a child's output: an overlapped server end for us, a
// client end the child inherits as its standard output and error.
struct OutputPipe {
    Handle server, client;
};

// Anonymous pipes do not support overlapped reads, so a named pipe with a single instance is used.
// Process id, counter and tick count make the name unique, also between threads, since the counter
// is atomic.
core::Result<OutputPipe> makeOutputPipe() {
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"\\\\.\\pipe\\korvane-pro-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64());
    OutputPipe p;
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail if a pipe of this name already exists, so
    // we never join someone else's. Without security attributes the server end is not inheritable
    // and stays with us.
    p.server = Handle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
    if (!p.server.h) return core::fail("pipe: " + lastErrorText());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Opening the name connects the client end at once, so ConnectNamedPipe is not needed. This
    // end is inheritable because the child must receive it.
    p.client = Handle(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!p.client.h) return core::fail("pipe: " + lastErrorText());
    return p;
}

// The child's start-up information asks for its window to be hidden, and it
// is created without a console window of its own.
void hideChildWindow(STARTUPINFOW& si, DWORD& creationFlags) {
    // Flags are added with |=, so the standard-handle flag the caller has already set is kept.
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    creationFlags |= CREATE_NO_WINDOW;
}

} // namespace

// ---- processes -----------------------------------------------------------

struct Process::State {
    Handle process;
    Handle pipe;
    Handle event;
    OVERLAPPED ov{};
    bool pending = false;  // a read is under way on `buf`
    // Set by waitExit once the exit code has been fetched; after that killProcess and the
    // destructor leave the process alone.
    std::atomic<bool> exited{false};  // read by endAllRuns from another thread
    char buf[65536];
};

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
    if (!state_) return;
    if (state_->pending) {
        // The buffer may not go away under a read still under way.
        ::CancelIoEx(state_->pipe.h, &state_->ov);
        // Cancelling is only a request. The TRUE in the next call waits until the read has really
        // ended, and only then may the state be freed. The byte count is required by the call and
        // not used.
        DWORD n = 0;
        ::GetOverlappedResult(state_->pipe.h, &state_->ov, &n, TRUE);
    }
    // TerminateProcess returns before the process is gone, so up to 5 seconds are given for it to
    // end. The handles are closed afterwards, when the state is destroyed.
    if (!state_->exited && state_->process.h) {
        ::TerminateProcess(state_->process.h, 1);
        ::WaitForSingleObject(state_->process.h, 5000);
    }
}

// Starts exe with NUL as input and both output streams on one pipe, without a window. The server
// end of the pipe and the process handle go into the returned Process. The local handles close on
// every return, including our copy of the client end; if that stayed open, readOutput would never
// see the end of the output.
core::Result<Process> spawnPiped(const std::string& exe, const std::vector<std::string>& args) {
    // cmd.exe would parse the arguments a second time.
    if (core::windowsBatchFile(exe)) return core::fail("fork/exec " + exe + ": batch files are not run");

    auto pipe = makeOutputPipe();
    if (!pipe) return std::unexpected(pipe.error());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Must be inheritable like the client end, since CreateProcessW accepts only inheritable
    // handles in the handle list.
    Handle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul.h) return core::fail("open NUL: " + lastErrorText());

    // Only these two handles reach the child: our sockets are inheritable,
    // and the adb server that adb starts would otherwise keep the API port.
    HANDLE inherited[2] = {nul.h, pipe->client.h};
    // The first call is expected to fail: it only reports how many bytes the list needs. The
    // second one sets up the list in a buffer of that size.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> listBuf(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuf.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
        return core::fail("fork/exec " + exe + ": " + lastErrorText());
    // Deletes the list on every way out from here. As it is declared after listBuf and
    // `inherited`, it is destroyed before them, so the memory and the handle array the list refers
    // to are still there.
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST l;
        ~ListGuard() { ::DeleteProcThreadAttributeList(l); }
    } listGuard{list};
    // The list stores a pointer to `inherited` and not a copy, so the array has to live until the
    // process has been created.
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                     nullptr))
        return core::fail("fork/exec " + exe + ": " + lastErrorText());

    STARTUPINFOEXW si{};
    // The size is that of the extended structure. Together with EXTENDED_STARTUPINFO_PRESENT
    // below, it tells CreateProcessW that an attribute list follows.
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.h;
    si.StartupInfo.hStdOutput = pipe->client.h;
    si.StartupInfo.hStdError = pipe->client.h;
    si.lpAttributeList = list;
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
    hideChildWindow(si.StartupInfo, flags);

    // The full path as the application name: nothing is searched for, not
    // even in the working folder. CreateProcessW may write into the line.
    std::wstring app = wide(exe);
    // Windows hands a child one single string, so the arguments are joined here and the child
    // splits them again by itself.
    std::wstring line = wide(core::windowsCommandLine(exe, args));
    std::vector<wchar_t> lineBuf(line.begin(), line.end());
    lineBuf.push_back(L'\0');
    PROCESS_INFORMATION pi{};
    // Inheritance has to be TRUE for the handle list to work; the list then narrows it to the two
    // handles. The null environment and null folder mean that the child takes over ours.
    if (!::CreateProcessW(app.c_str(), lineBuf.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &si.StartupInfo, &pi)) {
        // Saved first, because building the message makes further system calls that could change
        // the last error.
        DWORD code = ::GetLastError();
        // Either the file or a folder on its path is missing; callers see both as NotFound.
        bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return core::fail("fork/exec " + exe + ": " + systemText(code),
                          missing ? core::ErrorKind::NotFound : core::ErrorKind::Other);
    }
    ::CloseHandle(pi.hThread);

    auto state = std::make_unique<Process::State>();
    state->process = Handle(pi.hProcess);
    state->pipe = Handle(pipe->server.release());
    // A manual-reset event, unsignalled at first. It stays signalled after a read completes, until
    // readOutput resets it for the next one.
    state->event = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    state->ov.hEvent = state->event.h;
    return Process(std::move(state));
}

// Keeps at most one overlapped read under way. If the wait runs out, the read stays pending and
// the next call carries on with it, so a timeout loses no output. One call delivers at most the
// 65536 bytes of the buffer.
ReadStatus readOutput(Process& p, std::string& into, Millis wait) {
    Process::State& st = p.state();
    DWORD n = 0;
    // A new read starts only when none is pending; resetting the event or `ov` during a read would
    // lose track of its completion.
    if (!st.pending) {
        ::ResetEvent(st.event.h);
        st.ov = OVERLAPPED{};
        st.ov.hEvent = st.event.h;
        // Data that was already waiting can complete the read at once; the byte count is then
        // taken from `ov` without waiting.
        if (::ReadFile(st.pipe.h, st.buf, sizeof st.buf, nullptr, &st.ov)) {
            if (!::GetOverlappedResult(st.pipe.h, &st.ov, &n, FALSE)) return ReadStatus::Failed;
            into.append(st.buf, n);
            return n ? ReadStatus::Data : ReadStatus::Eof;
        }
        DWORD err = ::GetLastError();
        // The pipe counts as broken when all client ends are closed and its data has been read,
        // which is the normal end of the output.
        if (err == ERROR_BROKEN_PIPE) return ReadStatus::Eof;
        // ERROR_IO_PENDING is not a failure: the read has been started and will signal the event.
        if (err != ERROR_IO_PENDING) return ReadStatus::Failed;
        st.pending = true;
    }
    DWORD ms = DWORD(std::max<long long>(0, wait.count()));
    // `pending` stays true on this way out, which is what makes the next call, or the destructor,
    // deal with the same read.
    if (::WaitForSingleObject(st.event.h, ms) != WAIT_OBJECT_0) return ReadStatus::Timeout;
    st.pending = false;
    // The pipe can also break while the read is pending, so the end of the output has to be
    // recognised here too.
    if (!::GetOverlappedResult(st.pipe.h, &st.ov, &n, FALSE))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? ReadStatus::Eof : ReadStatus::Failed;
    into.append(st.buf, n);
    return ReadStatus::Data;
}

// Gives the exit code once; later calls, and calls whose wait runs out, get nullopt. A wait of 0
// or less only looks.
std::optional<ExitStatus> waitExit(Process& p, Millis wait) {
    Process::State& st = p.state();
    if (st.exited) return std::nullopt;
    if (::WaitForSingleObject(st.process.h, DWORD(std::max<long long>(0, wait.count()))) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(st.process.h, &code);
    st.exited = true;
    // The code is widened as an unsigned number: 0xC0000005, a crash by access violation, becomes
    // 3221225477 and not a negative value. The signal is always 0 here.
    return ExitStatus{static_cast<long long>(code), 0};
}

void killProcess(Process& p) {
    // Only asks for the end, with exit code 1; waitExit shows when the process has really gone.
    if (!p.state().exited) ::TerminateProcess(p.state().process.h, 1);
}

// Starts a program without a console and keeps no hold on it; failures are not reported. exe must
// be a full path, because CreateProcessW does not search PATH for the application name. With
// inheritance off, none of our handles or sockets go along. Closing the two returned handles does
// not end the program.
void startDetached(const std::string& exe, const std::vector<std::string>& args) {
    std::wstring app = wide(exe);
    std::wstring line = wide(core::windowsCommandLine(exe, args));
    std::vector<wchar_t> lineBuf(line.begin(), line.end());
    lineBuf.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(app.c_str(), lineBuf.data(), nullptr, nullptr, FALSE,
                         CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
}

// ---- the program's own command line and socket --------------------------

std::vector<std::string> arguments(int, char**) {
    // The argv passed to main is in the ANSI code page and can lose characters, so the wide
    // command line is fetched and split again.
    return core::splitWindowsCommandLine(narrow(::GetCommandLineW()));
}

core::Status prepareListener(std::intptr_t socket) {
    // SO_REUSEADDR would let another program bind the same port here.
    BOOL on = TRUE;
    // Winsock keeps its own error code, hence WSAGetLastError in the message and not
    // lastErrorText. The option has to be set before the socket is bound.
    if (::setsockopt(SOCKET(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0)
        return core::fail("setsockopt SO_EXCLUSIVEADDRUSE: " + systemText(DWORD(::WSAGetLastError())));
    return {};
}

// ---- console and signals -------------------------------------------------

void consoleSetup(const std::string& title) {
    ::SetConsoleOutputCP(CP_UTF8);
    // The API takes a terminated string, so a title with a NUL inside would be shown cut off; the
    // old title stays instead.
    if (title.find('\0') != std::string::npos) return;
    ::SetConsoleTitleW(wide(title).c_str());
}

namespace {
std::mutex writeLock;

void writeHandle(DWORD which, std::string_view text) {
    HANDLE h = ::GetStdHandle(which);
    // A program without a console may have no standard handle at all; the text is then dropped.
    if (!h || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so this call is what tells a console from a pipe
    // or a file.
    if (::GetConsoleMode(h, &mode)) {
        // A real console: UTF-8 bytes through WriteFile come out garbled.
        std::wstring w = wide(text);
        const wchar_t* p = w.data();
        size_t left = w.size();
        while (left > 0) {
            DWORD n = 0;
            // At most 8192 units go out per call, since one call can take only a limited amount. A
            // call that succeeds but writes nothing also ends the loop, which would otherwise
            // never finish.
            if (!::WriteConsoleW(h, p, DWORD(std::min<size_t>(left, 8192)), &n, nullptr) || n == 0) return;
            p += n;
            left -= n;
        }
        return;
    }
    // A pipe or a file: the bytes as they are, no "\r\n".
    while (!text.empty()) {
        DWORD n = 0;
        if (!::WriteFile(h, text.data(), DWORD(text.size()), &n, nullptr) || n == 0) return;
        text.remove_prefix(n);
    }
}
} // namespace

void writeStdout(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }

std::string localTimeOfDay() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    char buf[16];
    // Two digits each give 8 characters and the terminator, which fits in 16 bytes.
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    return buf;
}

void waitForEnter() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE) return;
    char c;
    for (;;) {
        DWORD n = 0;
        // Enter sends "\r\n"; the '\r' is read and ignored. End of input or an error ends the wait
        // as well.
        if (!::ReadFile(in, &c, 1, &n, nullptr) || n == 0 || c == '\n') return;
    }
}

namespace {
// The queue of one: a signalled event holds a signal until the watcher takes it.
HANDLE shutdownEvent = nullptr;

// Windows calls this on a thread of its own. controlOutcome decides for each event whether to wake
// the watcher, whether to hold this thread and what to return; the handler only carries that out.
BOOL WINAPI onControlEvent(DWORD type) {
    ControlEvent event = type == CTRL_C_EVENT         ? ControlEvent::CtrlC
                         : type == CTRL_BREAK_EVENT   ? ControlEvent::CtrlBreak
                         : type == CTRL_CLOSE_EVENT   ? ControlEvent::Close
                         : type == CTRL_LOGOFF_EVENT  ? ControlEvent::Logoff
                         : type == CTRL_SHUTDOWN_EVENT ? ControlEvent::Shutdown
                                                       : ControlEvent::Other;
    ControlOutcome outcome = controlOutcome(event);
    // This has to happen before the endless sleep below, or the watcher would never learn of the
    // event it is supposed to act on.
    if (outcome.deliver && shutdownEvent) ::SetEvent(shutdownEvent);
    // Windows ends the process as soon as the handler returns from a close,
    // logoff or shutdown event: stay here until the watcher has ended it.
    if (outcome.holdUntilExit) ::Sleep(INFINITE);
    // FALSE passes the event on to the next handler, in the end the system's own, which ends the
    // process.
    return outcome.handled ? TRUE : FALSE;
}
} // namespace

void subscribeShutdownSignals() {
    // An auto-reset event: the wait that sees it also clears it, so several signals before that
    // wait count as one. It is created before the handler is registered, so the handler finds it
    // there.
    shutdownEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

void waitShutdownSignal() {
    // Without the event nothing could ever wake the caller, so it sleeps for good and does not
    // report a shutdown that nobody asked for.
    if (!shutdownEvent) ::Sleep(INFINITE);
    ::WaitForSingleObject(shutdownEvent, INFINITE);
}

void exitNow(int status) {
    // Abrupt on purpose, like _exit: other threads may be anywhere.
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
    ::ExitProcess(UINT(status));
}

// Joins neighbouring free blocks of the process heap; memory in use is not touched.
void returnFreeMemory() { ::HeapCompact(::GetProcessHeap(), 0); }

// ---- browser, random, environment, paths ---------------------------------

void openBrowser(const std::string& url) {
    // startDetached needs a full path, so the system folder is asked for, typically giving
    // C:\Windows\System32\rundll32.exe.
    wchar_t dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    // If the buffer is too small the function returns the size it needs, so a value of MAX_PATH or
    // more means that `dir` was not filled.
    if (n == 0 || n >= MAX_PATH) return;
    startDetached(narrow(std::wstring(dir, n)) + "\\rundll32.exe", {"url.dll,FileProtocolHandler", url});
}

core::Result<std::string> randomBytes(size_t n) {
    std::string out(n, '\0');
    // The algorithm handle may be null only because the flag selects the system's preferred
    // generator. The whole string is filled in one call, so no loop is needed.
    NTSTATUS st = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), ULONG(n),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // The call returns an NTSTATUS and does not set the last error, so the status is printed in
    // hexadecimal.
    if (st != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(st));
        return core::fail(std::string("BCryptGenRandom: status ") + buf);
    }
    return out;
}

bool isWindows() { return true; }

std::optional<std::string> getEnv(const std::string& name) {
    std::wstring w = wide(name);
    // Asked without a buffer, the call returns the size including the terminator, but once it has
    // filled one it returns the length without it. The value "abc" gives 4 here and 3 below, so
    // resize(n) drops the terminator.
    DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n <= 1) return std::nullopt;  // unset, or set to the empty text
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(w.c_str(), value.data(), n);
    value.resize(n);
    if (value.empty()) return std::nullopt;
    return narrow(value);
}

std::optional<std::string> homeDir() { return getEnv("USERPROFILE"); }

std::optional<std::string> executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return std::nullopt;
        // If the buffer is too small, the path is cut and n equals the buffer size. Only a smaller
        // n proves the path complete; otherwise the buffer doubles, from 260 to 520 to 1040 units.
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

namespace {
// True for "C:\x", "C:/x" and "\\server\share". "C:x" depends on the current folder of that drive
// and "\x" on the current drive, so both are false.
bool isAbsolute(std::string_view p) {
    return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
           (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'));
}

// Anything that exists and is not a folder counts. There is no execute bit to ask for; lookPath
// goes by the extension.
bool isFile(const std::string& path) {
    DWORD a = ::GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Splits PATH and PATHEXT at semicolons, removes one pair of surrounding quotes from a part and
// drops empty parts. The text "C:\a b";;D:\x, with quotes around the first folder, gives C:\a b
// and D:\x.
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
    // The order of PATHEXT is kept, because tryFile takes the first extension that matches. Lower
    // case makes ".EXE" and ".exe" compare equal.
    for (const auto& e : splitList(getEnv("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD"))) {
        std::string low = core::asciiLower(e);
        if (low == ".exe" || low == ".com") exts.push_back(low);
    }
    // A PATHEXT that names neither kind would leave nothing to try, so both are tried then.
    if (exts.empty()) exts = {".com", ".exe"};
    // Adds each extension in turn: for the base C:\tools\adb the fallback list tries adb.com and
    // then adb.exe.
    auto tryFile = [&](const std::string& base) -> std::optional<std::string> {
        for (const auto& e : exts)
            if (isFile(base + e)) return base + e;
        return std::nullopt;
    };
    // The colon is in the set because "C:adb" is not a plain name either: it refers to the current
    // folder of drive C. isAbsolute then turns it down.
    if (name.find_first_of("\\/:") != std::string::npos) {
        if (!isAbsolute(name)) return std::nullopt;
        return tryFile(name);
    }
    for (const auto& dir : splitList(getEnv("PATH").value_or(""))) {
        // A relative entry would name the working folder or one below it.
        if (!isAbsolute(dir)) continue;
        // An entry such as "C:\" already ends in a separator, so none is added. dir cannot be
        // empty here, because splitList drops empty parts.
        char last = dir.back();
        if (auto hit = tryFile(dir + (last == '\\' || last == '/' ? "" : "\\") + name)) return hit;
    }
    return std::nullopt;
}

char pathSeparator() { return '\\'; }

// A path that cannot be opened gives the default FileInfo, just like a missing one. Access 0 asks
// only for metadata and all sharing is allowed, so files in use by others can be examined too.
// FILE_FLAG_BACKUP_SEMANTICS is required to open a folder.
FileInfo statPath(const std::string& path) {
    // Opening the path follows links to what they name.
    HANDLE h = ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return {};
    return {true, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

core::Status makeDirs(const std::string& path) {
    if (path.empty()) return core::fail("mkdir: empty path");
    // Skip the volume: "C:\" or "\\server\share\".
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        pos = 2;
    } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
        // For "\\srv\share\x" this finds the separator after "srv", and the next search the one
        // after "share", so creation starts with the folder x. A path that ends before that has
        // nothing to skip to, so pos goes to its end.
        pos = path.find_first_of("\\/", 2);
        if (pos != std::string::npos) pos = path.find_first_of("\\/", pos + 1);
        if (pos == std::string::npos) pos = path.size();
    }
    // Makes one level per round, parents first. For "C:\a\b" pos starts at 2, so the rounds create
    // "C:\a" and then "C:\a\b".
    for (;;) {
        pos = path.find_first_of("\\/", pos + 1);
        std::string part = path.substr(0, pos);
        if (!part.empty() && part.back() != ':' && !::CreateDirectoryW(wide(part).c_str(), nullptr)) {
            DWORD err = ::GetLastError();
            // Windows can answer "access denied" for a folder that exists already, so this error
            // does not stop the loop. If a folder is in fact missing, a deeper level or the check
            // at the end fails.
            if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED)
                return core::fail("mkdir " + part + ": " + systemText(err));
        }
        if (pos == std::string::npos) break;
    }
    if (!statPath(path).isDir) return core::fail("mkdir " + path + ": not a directory");
    return {};
}

// Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails and is not turned into a
// copy.
core::Status renameReplace(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return core::fail("rename " + from + " " + to + ": " + lastErrorText());
    return {};
}

// Windows keeps no execute bit, so there is nothing to set and the call always succeeds.
core::Status makeExecutable(const std::string&) { return {}; }

// Resetting to -1, the value of INVALID_HANDLE_VALUE, makes a second close do nothing.
void File::close() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

core::Result<File> createTruncate(const std::string& path) {
    // CREATE_ALWAYS empties an existing file at once. While the handle is open, others may read
    // the file but not write or delete it. With null security attributes, child processes do not
    // inherit the handle.
    HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return core::fail("open " + path + ": " + lastErrorText());
    return File(reinterpret_cast<std::intptr_t>(h));
}

core::Status writeAll(File& f, std::string_view data) {
    HANDLE h = reinterpret_cast<HANDLE>(f.handle());
    while (!data.empty()) {
        DWORD n = 0;
        // At most 1 MiB goes out per call, which also keeps the size within a DWORD; 3 MiB take at
        // least three calls. Writing 0 bytes counts as a failure, so the loop cannot run forever.
        if (!::WriteFile(h, data.data(), DWORD(std::min<size_t>(data.size(), 1 << 20)), &n, nullptr) || n == 0)
            return core::fail("write: " + lastErrorText());
        data.remove_prefix(n);
    }
    return {};
}

// ---- network interfaces ---------------------------------------------------

namespace {
// Winsock for the resolver; Asio starts it too, and the count is shared.
void ensureWinsock() {
    // A local static is initialised once, even if several threads arrive together, so WSAStartup
    // runs a single time. There is no matching cleanup: Winsock stays up until the process ends.
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)ready;
}
} // namespace

std::optional<std::vector<Interface>> interfaces() {
    // A first guess that is often large enough. If not, the call puts the size it needs into
    // `size` and the loop tries again. Adapters can appear between two calls, so one retry may not
    // do; after four attempts the overflow code is still set and the result is nullopt.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc = ::GetAdaptersAddresses(AF_UNSPEC,
                                    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc != NO_ERROR) return std::nullopt;
    std::vector<Interface> out;
    // The adapter list and all it points to lie inside buf, so everything to be kept is copied
    // into `out` before buf goes away.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        Interface itf;
        // The name users see: "Wi-Fi", "vEthernet (WSL)", "VMware Network Adapter VMnet8".
        itf.name = a->FriendlyName ? narrow(a->FriendlyName) : std::string(a->AdapterName);
        // Only the state "up" counts; dormant, unknown and the others are reported as not up.
        itf.up = a->OperStatus == IfOperStatusUp;
        itf.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* sa = u->Address.lpSockaddr;
            if (!sa) continue;
            InterfaceAddress addr;
            addr.hasMask = true;  // every unicast address comes with its prefix length
            if (sa->sa_family == AF_INET) {
                auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
                addr.bytes.assign(b, b + 4);
            } else if (sa->sa_family == AF_INET6) {
                auto* b =
                    reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
                addr.bytes.assign(b, b + 16);
            } else {
                continue;
            }
            itf.addresses.push_back(std::move(addr));
        }
        // Added even if it has no addresses, so callers see every adapter that Windows lists.
        out.push_back(std::move(itf));
    }
    return out;
}

// Accepts only dotted IPv4 text and may block while the resolver asks the network. The wide call
// is used so that the host name comes back as UTF-8.
std::optional<std::string> reverseLookup(const std::string& ipv4) {
    ensureWinsock();
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ipv4.c_str(), &sin.sin_addr) != 1) return std::nullopt;
    wchar_t host[NI_MAXHOST];
    // NI_NAMEREQD turns an address without a name into a failure, so a caller never gets the
    // number back as a name.
    if (::GetNameInfoW(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return narrow(host);
}

} // namespace sys
