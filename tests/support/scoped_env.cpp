/*
 * Overrides one environment variable and puts the earlier state back when the object dies. The
 * constructor reads the current value before changing it, and `had` keeps an unset variable apart
 * from an empty one. On Windows, local `setenv` and `unsetenv` stand in for the POSIX calls and
 * convert UTF-8 to wide text.
 */
#include "support/scoped_env.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testing_support {

#ifdef _WIN32
namespace {
std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}
std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}
// _wputenv_s changes the C runtime's copy and the process environment alike.
void setenv(const char* name, const char* value, int) { _wputenv_s(wide(name).c_str(), wide(value).c_str()); }
// For _wputenv_s an empty value means removal, so on Windows setting "" also unsets the variable.
void unsetenv(const char* name) { _wputenv_s(wide(name).c_str(), L""); }
const char* getenvUtf8(const std::string& name, std::string& store) {
    const wchar_t* v = _wgetenv(wide(name).c_str());
    if (!v) return nullptr;
    store = narrow(v);
    return store.c_str();
}
} // namespace
#else
namespace {
const char* getenvUtf8(const std::string& name, std::string&) { return std::getenv(name.c_str()); }
} // namespace
#endif

ScopedEnv::ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    // On Windows `cur` points into `store`, elsewhere into the environment itself, so the value is
    // copied to `old` before setenv or unsetenv can invalidate it.
    std::string store;
    const char* cur = getenvUtf8(name, store);
    had = cur != nullptr;
    if (had) old = cur;
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
}

} // namespace testing_support
