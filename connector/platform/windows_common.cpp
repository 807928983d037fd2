// What every Windows unit needs: UTF-8 and UTF-16, the system's error texts.
#include "platform/windows_common.h"

#include "core/text.h"

namespace platform {

std::wstring wide(std::string_view s) {
    // A length of zero is an error for the conversion call, so empty text returns early.
    if (s.empty()) return {};
    // Without a buffer the call only counts. The length is given, so no closing null is counted
    // and out fits exactly.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view s) {
    if (s.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string systemText(DWORD code) {
    wchar_t* buf = nullptr;
    // The system allocates the text and stores its address in buf, hence the cast; inserts such as
    // %1 stay as they are, since no arguments are passed.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n ? std::string(core::trimSpace(narrow(std::wstring_view(buf, n)))) : "";
    // narrow has already copied the text, so the system's buffer can go.
    if (buf) ::LocalFree(buf);
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

std::string lastErrorText() { return systemText(::GetLastError()); }

} // namespace platform
