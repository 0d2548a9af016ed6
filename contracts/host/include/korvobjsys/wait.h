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
// interrupts (2). A pending signal or interrupt returns at once. Never spins.
// The interface argument is accepted for the host API and may be null.
WaitStatus waitAndProcessEvents(korvutil::Event& event, double timeoutSeconds,
                                const UDInterface* ui);

// Raises the user's interrupt: every wait in progress, and every later wait,
// returns 2 until clearUserInterrupt. Async-signal-safe, so a SIGINT handler
// may call it.
void raiseUserInterrupt() noexcept;
void clearUserInterrupt() noexcept;
bool isUserInterruptRaised() noexcept;

}  // namespace fcns
}  // namespace korvobjsys
