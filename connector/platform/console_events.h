#pragma once
// What the console's control events mean to the shutdown watcher. Windows
// sends them; the rule is plain data so it is tested on every platform.

namespace platform {

enum class ControlEvent { CtrlC, CtrlBreak, Close, Logoff, Shutdown, Other };

struct ControlOutcome {
    bool deliver = false;        // hand the watcher a signal
    bool handled = false;        // tell Windows the event was taken care of
    bool holdUntilExit = false;  // never return: the watcher ends the process
};

// Ctrl+C and Ctrl+Break are the interrupt; closing the window, logging off
// and shutting down are the termination, after which Windows would end the
// process as soon as the handler returned (about 5 s at the latest), before
// the adb server is stopped. Other events are left to Windows.
constexpr ControlOutcome controlOutcome(ControlEvent e) {
    switch (e) {
    case ControlEvent::CtrlC:
    case ControlEvent::CtrlBreak: return {true, true, false};
    case ControlEvent::Close:
    case ControlEvent::Logoff:
    case ControlEvent::Shutdown: return {true, true, true};
    case ControlEvent::Other: break;
    }
    return {};
}

} // namespace platform
