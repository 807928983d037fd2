#pragma once
// The program's own console: its title, its output, the time of day its
// lines carry, and the Enter that closes it. One POSIX unit
// (console_posix.cpp) and one Windows unit (console_windows.cpp); CMake
// picks one. Texts are UTF-8.
#include <string>
#include <string_view>

namespace platform {

void consoleSetup(const std::string& title);
void writeStdout(std::string_view text);  // one write; failures ignored
void writeStderr(std::string_view text);
std::string localTimeOfDay();  // "HH:MM:SS", local wall clock
// Reads standard input until a line end, end of input or an error.
void waitForEnter();

} // namespace platform
