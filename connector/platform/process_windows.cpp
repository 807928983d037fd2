// Windows side of the child processes.
#include "platform/process.h"

#include <atomic>
#include <vector>

#include "core/cmdline.h"
#include "platform/windows_common.h"

namespace platform {
namespace {

// The pipe that carries a child's output: an overlapped server end for us, a
// client end the child inherits as its standard output and error.
struct OutputPipe {
    Handle server, client;
};

core::Result<OutputPipe> makeOutputPipe() {
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"\\\\.\\pipe\\korvane-pro-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64());
    OutputPipe p;
    p.server = Handle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
    if (!p.server.h) return core::fail("pipe: " + lastErrorText());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    p.client = Handle(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!p.client.h) return core::fail("pipe: " + lastErrorText());
    return p;
}

// The child's start-up information asks for its window to be hidden, and it
// is created without a console window of its own.
void hideChildWindow(STARTUPINFOW& si, DWORD& creationFlags) {
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    creationFlags |= CREATE_NO_WINDOW;
}

} // namespace

struct Process::State {
    Handle process;
    Handle pipe;
    Handle event;
    OVERLAPPED ov{};
    bool pending = false;  // a read is under way on `buf`
    std::atomic<bool> exited{false};  // read by Runs::endAll from another thread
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
        DWORD n = 0;
        ::GetOverlappedResult(state_->pipe.h, &state_->ov, &n, TRUE);
    }
    if (!state_->exited && state_->process.h) {
        ::TerminateProcess(state_->process.h, 1);
        ::WaitForSingleObject(state_->process.h, 5000);
    }
}

namespace {

// The command line as CreateProcessW takes it, or why it cannot be run.
core::Result<std::wstring> commandLineFor(const std::string& exe, const std::vector<std::string>& args) {
    // cmd.exe would parse the arguments a second time.
    if (core::windowsBatchFile(exe)) return core::fail("fork/exec " + exe + ": batch files are not run");
    // A longer line would reach the child cut short, or not at all.
    std::wstring line = wide(core::windowsCommandLine(exe, args));
    if (line.size() + 1 > core::kWindowsCommandLineUnits)
        return core::fail("fork/exec " + exe + ": command line too long: " + std::to_string(line.size() + 1) +
                          " UTF-16 units with its final NUL, the system's limit is " +
                          std::to_string(core::kWindowsCommandLineUnits));
    return line;
}

// A thread attribute list that lets only the given handles reach the child:
// our sockets are inheritable, and the adb server that adb starts would
// otherwise keep the API port.
class InheritOnly {
public:
    InheritOnly(HANDLE a, HANDLE b, HANDLE c = nullptr) : handles_{a, b, c}, count_(c ? 3 : 2) {}
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (made_) ::DeleteProcThreadAttributeList(list());
    }
    core::Status make() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buf_.resize(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return core::fail(lastErrorText());
        made_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                         count_ * sizeof(HANDLE), nullptr, nullptr))
            return core::fail(lastErrorText());
        return {};
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data()); }

private:
    HANDLE handles_[3];  // read by the system until the child is created
    size_t count_;
    std::vector<char> buf_;
    bool made_ = false;
};

} // namespace

core::Result<Process> spawnPiped(const std::string& exe, const std::vector<std::string>& args,
                                 const SpawnOptions& options) {
    auto line = commandLineFor(exe, args);
    if (!line) return std::unexpected(line.error());
    auto pipe = makeOutputPipe();
    if (!pipe) return std::unexpected(pipe.error());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul.h) return core::fail("open NUL: " + lastErrorText());
    Handle errors;
    if (!options.errorsTo.empty()) {
        errors = Handle(::CreateFileW(wide(options.errorsTo).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!errors.h) return core::fail("fork/exec " + exe + ": open " + options.errorsTo + ": " + lastErrorText());
    }
    InheritOnly inherited(nul.h, pipe->client.h, errors.h);
    if (auto made = inherited.make(); !made) return core::fail("fork/exec " + exe + ": " + made.error().message);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.h;
    si.StartupInfo.hStdOutput = pipe->client.h;
    si.StartupInfo.hStdError = errors.h ? errors.h : pipe->client.h;
    si.lpAttributeList = inherited.list();
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
    hideChildWindow(si.StartupInfo, flags);

    // The full path as the application name: nothing is searched for, not
    // even in the working folder. CreateProcessW may write into the line.
    std::wstring app = wide(exe);
    std::vector<wchar_t> lineBuf(line->begin(), line->end());
    lineBuf.push_back(L'\0');
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(app.c_str(), lineBuf.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &si.StartupInfo, &pi)) {
        DWORD code = ::GetLastError();
        bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return core::fail("fork/exec " + exe + ": " + systemText(code),
                          missing ? core::ErrorKind::NotFound : core::ErrorKind::Other);
    }
    ::CloseHandle(pi.hThread);

    auto state = std::make_unique<Process::State>();
    state->process = Handle(pi.hProcess);
    state->pipe = Handle(pipe->server.release());
    state->event = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    state->ov.hEvent = state->event.h;
    return Process(std::move(state));
}

ReadStatus readOutput(Process& p, std::string& into, Millis wait) {
    Process::State& st = p.state();
    DWORD n = 0;
    if (!st.pending) {
        ::ResetEvent(st.event.h);
        st.ov = OVERLAPPED{};
        st.ov.hEvent = st.event.h;
        if (::ReadFile(st.pipe.h, st.buf, sizeof st.buf, nullptr, &st.ov)) {
            if (!::GetOverlappedResult(st.pipe.h, &st.ov, &n, FALSE))
                return ::GetLastError() == ERROR_BROKEN_PIPE ? ReadStatus::Eof : ReadStatus::Failed;
            // A child's write of no bytes completes a read of none: that is no end.
            into.append(st.buf, n);
            return ReadStatus::Data;
        }
        DWORD err = ::GetLastError();
        if (err == ERROR_BROKEN_PIPE) return ReadStatus::Eof;
        if (err != ERROR_IO_PENDING) return ReadStatus::Failed;
        st.pending = true;
    }
    DWORD ms = DWORD(std::max<long long>(0, wait.count()));
    if (::WaitForSingleObject(st.event.h, ms) != WAIT_OBJECT_0) return ReadStatus::Timeout;
    st.pending = false;
    if (!::GetOverlappedResult(st.pipe.h, &st.ov, &n, FALSE))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? ReadStatus::Eof : ReadStatus::Failed;
    into.append(st.buf, n);
    return ReadStatus::Data;
}

std::optional<ExitStatus> waitExit(Process& p, Millis wait) {
    Process::State& st = p.state();
    if (st.exited) return std::nullopt;
    if (::WaitForSingleObject(st.process.h, DWORD(std::max<long long>(0, wait.count()))) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(st.process.h, &code);
    st.exited = true;
    return ExitStatus{static_cast<long long>(code), 0};
}

void killProcess(Process& p) {
    if (!p.state().exited) ::TerminateProcess(p.state().process.h, 1);
}

void startProgram(const std::string& exe, const std::vector<std::string>& args) {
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

void openBrowser(const std::string& url) {
    wchar_t dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    startProgram(narrow(std::wstring(dir, n)) + "\\rundll32.exe", {"url.dll,FileProtocolHandler", url});
}

} // namespace platform
