#pragma once
// Console log lines: "[HH:MM:SS] message\n", local time, one write, under one
// process-wide lock so lines from many threads never interleave.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"

namespace core {

// Where lines go: the clock that stamps them and the writer that prints one
// whole line. Start-up installs the console's; until then lines go to the
// C library's standard output with its local time.
struct LogOutput {
    std::function<std::string()> timeOfDay;         // "HH:MM:SS"
    std::function<void(std::string_view)> write;    // one write per line
};
void setLogOutput(LogOutput output);

void say(std::string_view format, std::initializer_list<FormatArg> args = {});

// The whole line as say writes it, for a given time of day.
std::string logLine(std::string_view timeOfDay, std::string_view message);

} // namespace core
