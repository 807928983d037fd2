#include "core/log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/thread_start.h"

namespace core {
namespace {
// The console lock: the time is read, the line made and queued (or written)
// under it, so lines keep the order in which the lock was taken. Never
// destroyed: the writer thread waits on it until the process ends.
struct Console {
    std::mutex lock;
    std::condition_variable queueChanged;
    std::deque<std::string> queue;
    size_t queuedBytes = 0;
    size_t dropped = 0;    // lines that found the queue full since the last count line
    bool writing = false;  // the writer holds a line it is writing
    bool writerRunning = false;
};
Console& console() {
    static Console* c = new Console;
    return *c;
}

void libraryWrite(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

std::string libraryTimeOfDay() {
    // The C library's local time lives in one shared buffer.
    static std::mutex lock;
    std::lock_guard hold(lock);
    std::time_t now = std::time(nullptr);
    char buf[16] = "00:00:00";
    if (const std::tm* tm = std::localtime(&now)) std::strftime(buf, sizeof buf, "%H:%M:%S", tm);
    return buf;
}

namespace {
LogOutput& output() {
    static LogOutput* out = new LogOutput{libraryTimeOfDay, libraryWrite, false};
    return *out;
}

// The one writer: a console that stops writes (a Windows console in
// selection mode) stalls it alone, never a request.
void writeQueued() {
    Console& c = console();
    std::unique_lock<std::mutex> hold(c.lock);
    for (;;) {
        c.queueChanged.wait(hold, [&] { return !c.queue.empty(); });
        std::string line = std::move(c.queue.front());
        c.queue.pop_front();
        c.queuedBytes -= line.size();
        c.writing = true;
        auto write = output().write;
        hold.unlock();
        write(line);
        line = std::string();
        hold.lock();
        c.writing = false;
        // The console moves again: the lines it missed are counted where
        // they would have stood, before any line that comes later.
        if (c.dropped > 0) {
            std::string count = std::to_string(c.dropped);
            c.dropped = 0;
            std::string note = logLine(output().timeOfDay(), "Pominięto wierszy konsoli: " + count +
                                                                 " / Console lines dropped: " + count);
            c.queuedBytes += note.size();
            c.queue.push_back(std::move(note));
        }
        c.queueChanged.notify_all();
    }
}
} // namespace

void setLogOutput(LogOutput o) {
    std::lock_guard<std::mutex> hold(console().lock);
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
    Console& c = console();
    std::unique_lock<std::mutex> hold(c.lock);
    const LogOutput& out = output();
    std::string line = logLine(out.timeOfDay(), core::format(format, args));
    if (out.queued && !c.writerRunning) {
        // No thread for the writer: this line is written here.
        c.writerRunning = core::startDetachedThread(writeQueued);
    }
    if (out.queued && c.writerRunning) {
        // A console that nobody reads must not hold the program's memory.
        if (c.queue.size() >= kLogQueueLines || c.queuedBytes + line.size() > kLogQueueBytes) {
            ++c.dropped;
            return;
        }
        c.queuedBytes += line.size();
        c.queue.push_back(std::move(line));
        c.queueChanged.notify_all();
        return;
    }
    out.write(line);
}

void flushLog(std::chrono::milliseconds limit) {
    Console& c = console();
    std::unique_lock<std::mutex> hold(c.lock);
    c.queueChanged.wait_for(hold, limit, [&] { return c.queue.empty() && !c.writing; });
}

} // namespace core
