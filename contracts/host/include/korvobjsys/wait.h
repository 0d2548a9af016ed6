// Waiting on the host thread while the host stays responsive.
#pragma once

#include "korvutil/event.h"

namespace korvobjsys {

class UDInterface;

namespace fcns {

enum WaitStatus {
  WaitSignalled = 0,
  WaitTimedOut = 1,
  WaitInterrupted = 2,
};

// Sleeps until event is signalled (0), timeoutSeconds pass (1) or the user
// interrupts (2). A pending signal or interrupt returns at once; when both are
// pending the interrupt wins and the signal stays pending. Returning 0
// consumes the signal. Never spins; a signal handler that runs meanwhile
// neither ends the wait early nor shortens it, unless it raises the
// interrupt. A time-out that is not positive polls once; one beyond 1e9
// seconds (or infinite) never passes. One waiter per event at a time.
// The interface argument is accepted for the host API and may be null.
WaitStatus waitAndProcessEvents(korvutil::Event& event, double timeoutSeconds,
                                const UDInterface* ui);

// Raises the user's interrupt: every wait in progress, and every later wait,
// returns 2 until clearUserInterrupt. Async-signal-safe, so a SIGINT handler
// may call it; on Windows a console control handler may too.
void raiseUserInterrupt() noexcept;
void clearUserInterrupt() noexcept;
bool isUserInterruptRaised() noexcept;

// Multiplies the time-out of every later wait by scale (1.0 by default), so
// that a test of code which waits 10.0 seconds can let that wait pass in
// milliseconds. Any thread.
void setTimeoutScaleForTesting(double scale) noexcept;

}  // namespace fcns
}  // namespace korvobjsys
