// Windows command lines: any arguments (the input split at NUL bytes) come
// back from the line exactly as they went in, and any line splits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)core::splitWindowsCommandLine(text);
    (void)core::windowsBatchFile(text);
    std::vector<std::string> args;
    for (size_t start = 0;;) {
        size_t nul = text.find('\0', start);
        args.push_back(text.substr(start, nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    const std::string program = "C:\\Program Files\\Korvane\\adb.exe";
    auto back = core::splitWindowsCommandLine(core::windowsCommandLine(program, args));
    if (back.size() != args.size() + 1 || back[0] != program) std::abort();
    for (size_t i = 0; i < args.size(); ++i)
        if (back[i + 1] != args[i]) std::abort();
    return 0;
}
