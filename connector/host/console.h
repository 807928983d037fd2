#pragma once
// Console log lines: "[HH:MM:SS] message\n", local time, one write, under one
// process-wide lock so lines from many threads never interleave.
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"

namespace host {

void say(std::string_view format, std::initializer_list<core::FormatArg> args = {});

// The whole line as say writes it, for a given time of day.
std::string logLine(std::string_view timeOfDay, std::string_view message);

} // namespace host
