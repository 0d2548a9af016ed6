// When a wait of the host kit ends: shared by the Linux and the Win32 wait.
#pragma once

#include <chrono>

namespace korvobjsys::detail {

using Clock = std::chrono::steady_clock;

struct WaitDeadline {
  bool forever;          // no time-out at all
  Clock::time_point at;  // Clock::time_point::max() when forever
};

// timeoutSeconds times scale from now; zero for a negative or NaN time-out,
// forever beyond about 30 years (which no time_point arithmetic survives).
inline WaitDeadline waitDeadline(double timeoutSeconds, double scale) {
  constexpr double kForeverSeconds = 1e9;
  double seconds = timeoutSeconds * scale;
  if (!(seconds > 0.0)) seconds = 0.0;  // also NaN
  if (seconds > kForeverSeconds) return {true, Clock::time_point::max()};
  return {false, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds))};
}

}  // namespace korvobjsys::detail
