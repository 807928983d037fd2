#pragma once
// Starting a thread where the program goes on without one: std::thread
// throws when the system has no thread, or no memory for one, to give. These
// answer false instead, and the caller does the work itself, answers that it
// cannot, or goes without.
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace core {

// Starts a detached thread running f(args...); false when none can be had.
template <class F, class... Args>
bool startDetachedThread(F&& f, Args&&... args) {
    try {
        std::thread(std::forward<F>(f), std::forward<Args>(args)...).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Starts a thread running f(args...) and adds it to `threads`, whose owner
// joins it; false when no thread, or no room for one, can be had, and then
// `threads` is as it was.
template <class F, class... Args>
bool startThread(std::vector<std::thread>& threads, F&& f, Args&&... args) {
    try {
        threads.emplace_back(std::forward<F>(f), std::forward<Args>(args)...);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace core
