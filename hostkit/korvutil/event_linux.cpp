/*
 * An auto-reset event built on a non-blocking eventfd counter: signal adds one, and consumeSignal
 * reads the whole count back to zero without waiting.
 */
#include "korvutil/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace korvutil {

Event::Event(bool /*manualReset*/, bool /*initialState*/)
    : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "Cannot create an event (eventfd)");
  }
}

Event::~Event() { ::close(fd); }

void Event::signal() {
  const std::uint64_t one = 1;
  // EAGAIN means the counter is saturated, which is still "signalled".
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool Event::consumeSignal() {
  std::uint64_t count = 0;
  for (;;) {
    // Three signals make the count 3; this read takes all of it, and the next one fails with
    // EAGAIN.
    if (::read(fd, &count, sizeof count) == sizeof count) return count != 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace korvutil
