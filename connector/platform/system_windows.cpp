// Windows side of the command line, the environment, random bytes and memory.
#include "platform/system.h"

#include <cstdio>

#include "core/cmdline.h"
#include "platform/windows_common.h"

#include <bcrypt.h>

namespace platform {

std::vector<std::string> arguments(int, char**) {
    return core::splitWindowsCommandLine(narrow(::GetCommandLineW()));
}

core::Result<std::string> randomBytes(size_t n) {
    std::string out(n, '\0');
    // The null algorithm handle is valid only together with the flag that selects the system's
    // preferred generator.
    NTSTATUS st = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), ULONG(n),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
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
    // Without a buffer the call returns the size including the closing null: 4 for "abc", 1 for
    // the empty text, 0 when unset.
    DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n <= 1) return std::nullopt;  // unset, or set to the empty text
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(w.c_str(), value.data(), n);
    // This time the count leaves out the null, so 4 units shrink to 3 for "abc"; a variable
    // removed between the two calls gives 0 and ends as nullopt.
    value.resize(n);
    if (value.empty()) return std::nullopt;
    return narrow(value);
}

void returnFreeMemory() { ::HeapCompact(::GetProcessHeap(), 0); }

} // namespace platform
