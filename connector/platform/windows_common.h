#pragma once
// For the Windows units only: text is UTF-8 inside the program and UTF-16 at
// every system call; only the wide (W) functions are used, since user
// folders hold names outside the ANSI code page.
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace platform {

std::wstring wide(std::string_view s);
std::string narrow(std::wstring_view s);
// The system's text for an error code, or "error N".
std::string systemText(DWORD code);
std::string lastErrorText();

// An owned HANDLE, closed when it goes away; INVALID_HANDLE_VALUE becomes none.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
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
    HANDLE release() { return std::exchange(h, nullptr); }
};

} // namespace platform
