#pragma once
// What the program asks of the system as a whole: which system it is, its
// command line, the environment, random bytes, its memory. One POSIX unit (system_posix.cpp)
// and one Windows unit (system_windows.cpp); CMake picks one.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace platform {

bool isWindows();

// The program's name and arguments, as UTF-8. On Windows they are read from
// the wide command line, not from the narrow argv.
std::vector<std::string> arguments(int argc, char** argv);

std::optional<std::string> getEnv(const std::string& name);  // unset or empty: nullopt
core::Result<std::string> randomBytes(size_t n);

// Hands memory that was freed back to the system (after a large reply, so
// that the program does not stay at its peak size).
void returnFreeMemory();

} // namespace platform
