#include "host/console.h"

#include <mutex>

#include "platform/sys.h"

namespace host {
namespace {
std::mutex consoleLock;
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

void say(std::string_view format, std::initializer_list<core::FormatArg> args) {
    std::lock_guard<std::mutex> hold(consoleLock);
    std::string time = sys::localTimeOfDay();
    sys::writeStdout(logLine(time, core::format(format, args)));
}

} // namespace host
