// Windows side of the console, the command line, the shutdown signals and exit.
#include "platform/console.h"

#include <cstdio>

#include "core/cmdline.h"
#include "platform/console_events.h"
#include "platform/windows_common.h"

namespace platform {

std::vector<std::string> arguments(int, char**) {
    return core::splitWindowsCommandLine(narrow(::GetCommandLineW()));
}

void consoleSetup(const std::string& title) {
    ::SetConsoleOutputCP(CP_UTF8);
    if (title.find('\0') != std::string::npos) return;
    ::SetConsoleTitleW(wide(title).c_str());
}

namespace {
void writeHandle(DWORD which, std::string_view text) {
    HANDLE h = ::GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        // A real console: UTF-8 bytes through WriteFile come out garbled.
        std::wstring w = wide(text);
        const wchar_t* p = w.data();
        size_t left = w.size();
        while (left > 0) {
            DWORD n = 0;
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
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    return buf;
}

void waitForEnter() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE) return;
    char c;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(in, &c, 1, &n, nullptr) || n == 0 || c == '\n') return;
    }
}

namespace {
// The queue of one: a signalled event holds a signal until the watcher takes it.
HANDLE shutdownEvent = nullptr;

BOOL WINAPI onControlEvent(DWORD type) {
    ControlEvent event = type == CTRL_C_EVENT         ? ControlEvent::CtrlC
                         : type == CTRL_BREAK_EVENT   ? ControlEvent::CtrlBreak
                         : type == CTRL_CLOSE_EVENT   ? ControlEvent::Close
                         : type == CTRL_LOGOFF_EVENT  ? ControlEvent::Logoff
                         : type == CTRL_SHUTDOWN_EVENT ? ControlEvent::Shutdown
                                                       : ControlEvent::Other;
    ControlOutcome outcome = controlOutcome(event);
    if (outcome.deliver && shutdownEvent) ::SetEvent(shutdownEvent);
    // Windows ends the process as soon as the handler returns from a close,
    // logoff or shutdown event: stay here until the watcher has ended it.
    if (outcome.holdUntilExit) ::Sleep(INFINITE);
    return outcome.handled ? TRUE : FALSE;
}
} // namespace

core::Status subscribeShutdownSignals() {
    shutdownEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!shutdownEvent) return core::fail("CreateEvent: " + lastErrorText());
    if (!::SetConsoleCtrlHandler(onControlEvent, TRUE))
        return core::fail("SetConsoleCtrlHandler: " + lastErrorText());
    return {};
}

void waitShutdownSignal() {
    if (!shutdownEvent) ::Sleep(INFINITE);
    ::WaitForSingleObject(shutdownEvent, INFINITE);
}

void exitNow(int status) {
    // Abrupt on purpose, like _exit: other threads may be anywhere.
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
    ::ExitProcess(UINT(status));
}

} // namespace platform
