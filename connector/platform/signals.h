#pragma once
// The shutdown signals and the program's exit. One POSIX unit
// (signals_posix.cpp) and one Windows unit (signals_windows.cpp).
#include "core/error.h"

namespace platform {

// Routes the interrupt and termination signals (and the closing of the
// program's window) into a queue of one; `waitShutdownSignal` takes from it.
// An error when they cannot be routed: nothing could then stop the program
// in order.
core::Status subscribeShutdownSignals();
void waitShutdownSignal();

[[noreturn]] void exitNow(int status);

} // namespace platform
