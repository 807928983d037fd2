#pragma once
// The program's own console, command line, shutdown signals and exit. One
// POSIX unit (console_posix.cpp) and one Windows unit (console_windows.cpp);
// CMake picks one. Texts are UTF-8.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace platform {

// The program's name and arguments, as UTF-8. On Windows they are read from
// the wide command line, not from the narrow argv.
std::vector<std::string> arguments(int argc, char** argv);

void consoleSetup(const std::string& title);
void writeStdout(std::string_view text);  // one write; failures ignored
void writeStderr(std::string_view text);
std::string localTimeOfDay();  // "HH:MM:SS", local wall clock
// Reads standard input until a line end, end of input or an error.
void waitForEnter();

// Routes the interrupt and termination signals (and the closing of the
// program's window) into a queue of one; `waitShutdownSignal` takes from it.
// An error when they cannot be routed: nothing could then stop the program
// in order.
core::Status subscribeShutdownSignals();
void waitShutdownSignal();

[[noreturn]] void exitNow(int status);

} // namespace platform
