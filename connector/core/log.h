#pragma once
// Console log lines: "[HH:MM:SS] message\n", local time, one write, under one
// process-wide lock so lines from many threads never interleave.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"

namespace core {

// Where lines go: the clock that stamps them and the writer that prints one
// whole line. Start-up installs the console's, queued: say then hands each
// line to one writer thread and never waits for the console. Until then lines
// go straight to the C library's standard output with its local time.
struct LogOutput {
    std::function<std::string()> timeOfDay;         // "HH:MM:SS"
    std::function<void(std::string_view)> write;    // one write per line
    bool queued = false;
};
void setLogOutput(LogOutput output);

// "HH:MM:SS" of the C library's local time: the clock of lines until the
// console's own is installed.
std::string libraryTimeOfDay();

// Queued lines waiting for a console that does not keep up. Past either
// bound a line is dropped and counted; once the console moves again one line
// says how many were dropped.
inline constexpr size_t kLogQueueLines = 4096;
inline constexpr size_t kLogQueueBytes = size_t(1) << 20;

void say(std::string_view format, std::initializer_list<FormatArg> args = {});

// Waits until every queued line is written, at most `limit`: before the
// program ends, so that no line is lost.
void flushLog(std::chrono::milliseconds limit = std::chrono::seconds(2));

// The whole line as say writes it, for a given time of day.
std::string logLine(std::string_view timeOfDay, std::string_view message);

} // namespace core
