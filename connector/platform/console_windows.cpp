// Windows side of the console.
#include "platform/console.h"

#include <cstdio>

#include "platform/windows_common.h"

namespace platform {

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

// Windows' own local time: the C runtime's time zone handling may not follow
// the system's settings.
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

} // namespace platform
