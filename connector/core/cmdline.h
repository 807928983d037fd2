#pragma once
// Windows command lines, as the C runtime reads them back. Windows hands a
// child one line of text, which the child splits into arguments itself; these
// rules let every argument arrive exactly, whatever blanks, quotes or
// backslashes it holds. Pure text functions, tested on every platform.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// One argument as it must be written into a command line: unchanged when it
// holds no blank, tab, line end or quote and is not empty; otherwise in
// double quotes, each quote preceded by a backslash, and backslashes doubled
// where they stand before a quote or at the end.
std::string quoteWindowsArg(std::string_view arg);

// The program and its arguments joined with single blanks.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

// The longest command line CreateProcessW takes, in UTF-16 units with its
// final NUL.
inline constexpr size_t kWindowsCommandLineUnits = 32767;

// Splits a command line the way the C runtime fills argv: the first element
// by the program-name rule (quotes group, backslashes are literal), the rest
// by the argument rules above.
std::vector<std::string> splitWindowsCommandLine(std::string_view line);

// A file that Windows would run through cmd.exe, which parses its arguments
// again: its name ends in ".bat" or ".cmd" in any case, trailing dots and
// blanks ignored (Windows drops them from file names).
bool windowsBatchFile(std::string_view path);

} // namespace core
