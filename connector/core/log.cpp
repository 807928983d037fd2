#include "core/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace core {
namespace {
std::mutex consoleLock;

// Used only while the lock is held, so the C library's shared buffer is safe.
std::string libraryTimeOfDay() {
    std::time_t now = std::time(nullptr);
    char buf[16] = "00:00:00";
    if (const std::tm* tm = std::localtime(&now)) std::strftime(buf, sizeof buf, "%H:%M:%S", tm);
    return buf;
}

void libraryWrite(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

LogOutput& output() {
    static LogOutput out{libraryTimeOfDay, libraryWrite};
    return out;
}
} // namespace

void setLogOutput(LogOutput o) {
    std::lock_guard<std::mutex> hold(consoleLock);
    output() = std::move(o);
}

std::string logLine(std::string_view timeOfDay, std::string_view message) {
    std::string line;
    line.reserve(timeOfDay.size() + message.size() + 4);
    line += '[';
    line += timeOfDay;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

void say(std::string_view format, std::initializer_list<FormatArg> args) {
    std::lock_guard<std::mutex> hold(consoleLock);
    const LogOutput& out = output();
    out.write(logLine(out.timeOfDay(), core::format(format, args)));
}

} // namespace core
