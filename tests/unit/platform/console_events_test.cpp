#include <gtest/gtest.h>

#include "platform/console_events.h"

using namespace platform;

namespace {

TEST(ControlOutcome, InterruptTerminationAndTheRest) {
    struct Case { ControlEvent e; bool deliver, handled, hold; const char* why; } cases[] = {
        {ControlEvent::CtrlC, true, true, false, "Ctrl+C is the interrupt"},
        {ControlEvent::CtrlBreak, true, true, false, "Ctrl+Break too"},
        {ControlEvent::Close, true, true, true, "closing the window: Windows would end us on return"},
        {ControlEvent::Logoff, true, true, true, "logging off"},
        {ControlEvent::Shutdown, true, true, true, "shutting down"},
        {ControlEvent::Other, false, false, false, "left to Windows"},
    };
    for (const auto& c : cases) {
        ControlOutcome o = controlOutcome(c.e);
        EXPECT_EQ(o.deliver, c.deliver) << c.why;
        EXPECT_EQ(o.handled, c.handled) << c.why;
        EXPECT_EQ(o.holdUntilExit, c.hold) << c.why;
    }
}

} // namespace
