/*
 * Checks how waitAndProcessEvents ends: by the event's signal, by the time-out or by the user
 * interrupt, and which of them wins. Tests of a wait in progress start a second thread that sleeps
 * 20 ms and then acts, while the test's own thread waits. On POSIX systems real signals are sent
 * as well. Elapsed time is checked only from below, and the 30 second time-outs are limits that a
 * passing test does not reach, so a slow machine does not cause failures.
 */
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "korvobjsys/wait.h"
#include "korvutil/event.h"

namespace {

using namespace korvobjsys::fcns;
using Clock = std::chrono::steady_clock;
using korvutil::Event;

// Uses the steady clock, which a change of the system time does not move.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The interrupt and the time-out scale are process-wide: every test starts
// and ends with both at rest.
class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override { clearUserInterrupt(); }
  void TearDown() override {
    clearUserInterrupt();
    setTimeoutScaleForTesting(1.0);
  }

  // Unsignalled at the start, and used up by the wait that it ends. GoogleTest makes a new fixture
  // for each test, so a pending signal does not carry over.
  Event event{false, false};
};

#ifndef _WIN32
// Installs handler for signalNumber on construction, restores the old one.
class ScopedHandler {
 public:
  ScopedHandler(int signalNumber, void (*handler)(int))
      : signalNumber(signalNumber) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait must cope with EINTR
    sigaction(signalNumber, &action, &previous);
  }
  // Runs on any way out of the test, also after a failed assertion, so the old handler comes back
  // before the next test.
  ~ScopedHandler() { sigaction(signalNumber, &previous, nullptr); }

 private:
  int signalNumber;
  struct sigaction previous {};
};

// Runs in signal context, so raiseUserInterrupt may do only what is permitted inside a signal
// handler.
void interruptingHandler(int) { raiseUserInterrupt(); }

// At namespace scope because a signal handler is a plain function and cannot capture a test's
// variables.
std::atomic<int> quietSignals{0};
void quietHandler(int) { ++quietSignals; }
#endif  // _WIN32

TEST_F(WaitTest, SignalGivenBeforeTheWaitIsKeptAndConsumedOnce) {
  event.signal();
  event.signal();
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitSignalled);
  // Auto-reset: both signals were one pending state, now spent.
  EXPECT_EQ(waitAndProcessEvents(event, 0.01, nullptr), WaitTimedOut);
}

TEST_F(WaitTest, TimesOutNoEarlierThanAsked) {
  constexpr double wanted = 0.05;
  // Taken before the call, so the measured time includes the whole wait.
  const auto start = Clock::now();
  EXPECT_EQ(waitAndProcessEvents(event, wanted, nullptr), WaitTimedOut);
  EXPECT_GE(secondsSince(start), wanted);
}

TEST_F(WaitTest, NonPositiveTimeOutsPollOnce) {
  // NaN needs its own case: it compares false with every number, so a test like `timeout <= 0`
  // alone does not catch it.
  for (double timeout : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(waitAndProcessEvents(event, timeout, nullptr), WaitTimedOut)
        << timeout;
    event.signal();
    // The poll uses up the signal, so the next time-out in the list starts with an unsignalled
    // event again.
    EXPECT_EQ(waitAndProcessEvents(event, timeout, nullptr), WaitSignalled)
        << timeout;
  }
}

TEST_F(WaitTest, SignalFromAnotherThreadWakesAWaitInProgress) {
  // Should the signal come before the wait begins, it stays pending and the result is the same.
  std::thread signaller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.signal();
  });
  // An infinite time-out: only the signal can end it.
  EXPECT_EQ(waitAndProcessEvents(event, std::numeric_limits<double>::infinity(),
                                 nullptr),
            WaitSignalled);
  signaller.join();
}

#ifndef _WIN32
TEST_F(WaitTest, SigintHandlerInterruptsAWaitInProgressUntilCleared) {
  ScopedHandler handler(SIGINT, interruptingHandler);
  // pthread_kill aims at this very thread. A signal sent to the process could be delivered to the
  // sender thread and would not break into the wait.
  const pthread_t waiter = pthread_self();
  std::thread sender([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(waiter, SIGINT);
  });
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitInterrupted);
  sender.join();

  // Raised until cleared, and it wins over a pending signal, which stays.
  EXPECT_TRUE(isUserInterruptRaised());
  event.signal();
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitInterrupted);
  // Asked twice, because a wait that reports the interrupt must not clear it.
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitInterrupted);
  clearUserInterrupt();
  EXPECT_FALSE(isUserInterruptRaised());
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitSignalled);
  EXPECT_EQ(waitAndProcessEvents(event, 0.01, nullptr), WaitTimedOut);
}
#else
// Windows has no SIGINT to send to a thread; a console control handler
// raises the interrupt from a thread of its own, as this test does.
TEST_F(WaitTest, InterruptWinsOverAPendingSignalUntilCleared) {
  std::thread raiser([] { raiseUserInterrupt(); });
  // Joined first, so the interrupt is certainly raised before the wait is called.
  raiser.join();
  EXPECT_TRUE(isUserInterruptRaised());
  event.signal();
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitInterrupted);
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitInterrupted);
  clearUserInterrupt();
  EXPECT_FALSE(isUserInterruptRaised());
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitSignalled);
  EXPECT_EQ(waitAndProcessEvents(event, 0.01, nullptr), WaitTimedOut);
}
#endif  // _WIN32

TEST_F(WaitTest, InterruptRaisedFromAnotherThreadEndsAWait) {
  // No POSIX signal is involved, so no EINTR wakes the waiting thread; the raised interrupt has to
  // end the wait by itself.
  std::thread raiser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    raiseUserInterrupt();
  });
  EXPECT_EQ(waitAndProcessEvents(event, 30.0, nullptr), WaitInterrupted);
  raiser.join();
}

#ifndef _WIN32
TEST_F(WaitTest, OtherSignalHandlersNeitherEndNorShortenTheWait) {
  ScopedHandler handler(SIGUSR1, quietHandler);
  quietSignals = 0;
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    // Signals keep coming until the wait has returned. A wait that began its full 0.2 s anew after
    // each one, 5 ms apart, would not end; one that gave up on EINTR would end too early.
    while (!done) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  constexpr double wanted = 0.2;
  const auto start = Clock::now();
  const WaitStatus status = waitAndProcessEvents(event, wanted, nullptr);
  const double elapsed = secondsSince(start);
  done = true;
  sender.join();
  EXPECT_EQ(status, WaitTimedOut);
  EXPECT_GE(elapsed, wanted);
  // Proves that the handler did run, without which the test would show nothing.
  EXPECT_GT(quietSignals, 0);
}
#endif  // _WIN32

TEST_F(WaitTest, TimeoutScaleShortensEveryLaterWait) {
  // Unscaled this wait would outlast the test's CTest time-out.
  constexpr double asked = 100.0;
  constexpr double scale = 1e-4;
  // 100 s times 1e-4 leaves a wait of 0.01 s. TearDown sets the scale back to 1.
  setTimeoutScaleForTesting(scale);
  const auto start = Clock::now();
  EXPECT_EQ(waitAndProcessEvents(event, asked, nullptr), WaitTimedOut);
  EXPECT_GE(secondsSince(start), asked * scale);
  event.signal();
  EXPECT_EQ(waitAndProcessEvents(event, asked, nullptr), WaitSignalled);
}

}  // namespace
