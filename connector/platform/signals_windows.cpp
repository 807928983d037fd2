// Windows side of the shutdown signals and the exit.
#include "platform/signals.h"

#include "platform/console_events.h"
#include "platform/windows_common.h"

namespace platform {

namespace {
// The queue of one: a signalled event holds a signal until the watcher takes it.
HANDLE shutdownEvent = nullptr;

BOOL WINAPI onControlEvent(DWORD type) {
    ControlEvent event = type == CTRL_C_EVENT         ? ControlEvent::CtrlC
                         : type == CTRL_BREAK_EVENT   ? ControlEvent::CtrlBreak
                         : type == CTRL_CLOSE_EVENT   ? ControlEvent::Close
                         : type == CTRL_LOGOFF_EVENT  ? ControlEvent::Logoff
                         : type == CTRL_SHUTDOWN_EVENT ? ControlEvent::Shutdown
                                                       : ControlEvent::Other;
    ControlOutcome outcome = controlOutcome(event);
    if (outcome.deliver && shutdownEvent) ::SetEvent(shutdownEvent);
    // Windows ends the process as soon as the handler returns from a close,
    // logoff or shutdown event: stay here until the watcher has ended it.
    if (outcome.holdUntilExit) ::Sleep(INFINITE);
    return outcome.handled ? TRUE : FALSE;
}
} // namespace

core::Status subscribeShutdownSignals() {
    shutdownEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!shutdownEvent) return core::fail("CreateEvent: " + lastErrorText());
    if (!::SetConsoleCtrlHandler(onControlEvent, TRUE))
        return core::fail("SetConsoleCtrlHandler: " + lastErrorText());
    return {};
}

void waitShutdownSignal() {
    if (!shutdownEvent) ::Sleep(INFINITE);
    ::WaitForSingleObject(shutdownEvent, INFINITE);
}

void exitNow(int status) {
    // Abrupt on purpose, like _exit: other threads may be anywhere.
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
    ::ExitProcess(UINT(status));
}

} // namespace platform
