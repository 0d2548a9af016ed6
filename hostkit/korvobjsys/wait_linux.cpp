#include "korvobjsys/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "wait_deadline.h"

namespace korvobjsys::fcns {

namespace {

using detail::Clock;

// Created when the library is loaded, so that raising the interrupt from a
// signal handler never has to create anything, and closed when it is
// unloaded, so that a host loading and unloading it leaks no descriptor.
// Readable while raised.
struct InterruptDescriptor {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  InterruptDescriptor() = default;
  InterruptDescriptor(const InterruptDescriptor&) = delete;
  InterruptDescriptor& operator=(const InterruptDescriptor&) = delete;
  ~InterruptDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};
const InterruptDescriptor interruptDescriptor;
const int& interruptFd = interruptDescriptor.fd;

std::atomic<bool> interruptRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the interrupt flag must be usable from a signal handler");

std::atomic<double> timeoutScale{1.0};

void drainInterruptFd() noexcept {
  std::uint64_t count = 0;
  while (::read(interruptFd, &count, sizeof count) == sizeof count ||
         errno == EINTR) {
  }
}

}  // namespace

WaitStatus waitAndProcessEvents(korvutil::Event& event, double timeoutSeconds,
                                const UDInterface* /*ui*/) {
  const detail::WaitDeadline until =
      detail::waitDeadline(timeoutSeconds, timeoutScale.load());
  const bool forever = until.forever;
  const Clock::time_point deadline = until.at;

  pollfd fds[2] = {{event.nativeHandle(), POLLIN, 0}, {interruptFd, POLLIN, 0}};
  for (;;) {
    if (interruptRaised.load()) return WaitInterrupted;
    if (event.consumeSignal()) return WaitSignalled;

    timespec remaining{0, 0};
    const timespec* limit = nullptr;
    if (!forever) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return WaitTimedOut;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
          left + std::chrono::nanoseconds(999));
      remaining.tv_sec = static_cast<std::time_t>(ns.count() / 1000000000);
      remaining.tv_nsec = static_cast<long>(ns.count() % 1000000000);
      limit = &remaining;
    }
    const int ready = ::ppoll(fds, 2, limit, nullptr);
    if (ready < 0 && errno != EINTR) {
      // Cannot happen with two valid descriptors; reported as a time-out
      // rather than retried, which could spin.
      return WaitTimedOut;
    }
    // An interrupt raised while polling shows on its descriptor even when a
    // concurrent clear already reset the flag: it still ends this wait.
    if (ready > 0 && (fds[1].revents & POLLIN)) return WaitInterrupted;
    // Anything else (a signal handler, a time-out reached early by rounding,
    // a signal consumed elsewhere) loops to the checks above.
  }
}

void raiseUserInterrupt() noexcept {
  const int savedErrno = errno;
  const std::uint64_t one = 1;
  // The descriptor first: a clear that sees the flag set then also drains
  // this write, so a cleared interrupt never leaves the descriptor readable.
  while (::write(interruptFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  interruptRaised.store(true);
  errno = savedErrno;
}

void clearUserInterrupt() noexcept {
  const int savedErrno = errno;
  interruptRaised.store(false);
  drainInterruptFd();
  errno = savedErrno;
}

bool isUserInterruptRaised() noexcept { return interruptRaised.load(); }

void setTimeoutScaleForTesting(double scale) noexcept {
  timeoutScale.store(scale);
}

}  // namespace korvobjsys::fcns
