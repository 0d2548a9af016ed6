#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "wait_deadline.h"

#include "korvobjsys/wait.h"

namespace korvobjsys::fcns {

namespace {

using detail::Clock;

// Created when the library is loaded, so that raising the interrupt (from a
// console control handler, which runs on a thread of its own, or a signal
// handler) only sets it. Manual reset: signalled while raised.
const HANDLE interruptEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

std::atomic<bool> interruptRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the interrupt flag must be usable from a signal handler");

std::atomic<double> timeoutScale{1.0};

// The longest single wait; a longer time-out waits again.
constexpr std::int64_t kLongestWaitMs = 0x7FFFFFF0;

}  // namespace

WaitStatus waitAndProcessEvents(korvutil::Event& event, double timeoutSeconds,
                                const UDInterface* /*ui*/) {
  const detail::WaitDeadline until =
      detail::waitDeadline(timeoutSeconds, timeoutScale.load());
  const bool forever = until.forever;
  const Clock::time_point deadline = until.at;

  // The interrupt first: when both are signalled the lower index is
  // reported, and only that object is consumed, so the signal stays pending.
  const HANDLE handles[2] = {interruptEvent,
                             static_cast<HANDLE>(event.nativeHandle())};
  for (;;) {
    if (interruptRaised.load()) return WaitInterrupted;
    if (event.consumeSignal()) return WaitSignalled;

    DWORD limit = INFINITE;
    if (!forever) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return WaitTimedOut;
      // Rounded up, so the wait never ends before the deadline.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
      limit = static_cast<DWORD>(ms.count() < kLongestWaitMs ? ms.count()
                                                             : kLongestWaitMs);
    }
    const DWORD ready = ::WaitForMultipleObjects(2, handles, FALSE, limit);
    // An interrupt raised while waiting ends this wait even when a
    // concurrent clear already reset the flag.
    if (ready == WAIT_OBJECT_0) return WaitInterrupted;
    if (ready == WAIT_OBJECT_0 + 1) return WaitSignalled;
    if (ready == WAIT_FAILED) {
      // Cannot happen with two valid handles; reported as a time-out rather
      // than retried, which could spin.
      return WaitTimedOut;
    }
    // WAIT_TIMEOUT loops to the checks above, which end the wait when the
    // deadline has passed.
  }
}

void raiseUserInterrupt() noexcept {
  // The event first: a clear that sees the flag set then also resets it, so
  // a cleared interrupt never leaves the event signalled.
  ::SetEvent(interruptEvent);
  interruptRaised.store(true);
}

void clearUserInterrupt() noexcept {
  interruptRaised.store(false);
  ::ResetEvent(interruptEvent);
}

bool isUserInterruptRaised() noexcept { return interruptRaised.load(); }

void setTimeoutScaleForTesting(double scale) noexcept {
  timeoutScale.store(scale);
}

}  // namespace korvobjsys::fcns
