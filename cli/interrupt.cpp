#include "cli/interrupt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <cstring>
#include <iterator>

#include "korvobjsys/wait.h"

namespace qfcli {
namespace {

// Slot states: the handler only reads a path whose slot is kReady.
constexpr int kFree = 0;
constexpr int kWriting = 1;
constexpr int kReady = 2;
constexpr std::size_t kPathCapacity = 4096;

struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[kPathCapacity] = {};
};

std::array<TemporarySlot, 16> temporaries;
std::atomic<int> interruptCount{0};

static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

void removeTemporaries() {
  for (TemporarySlot& slot : temporaries) {
#ifdef _WIN32
    if (slot.state.load() == kReady) DeleteFileA(slot.path);
#else
    if (slot.state.load() == kReady) unlink(slot.path);
#endif
  }
}

#ifdef _WIN32
// Runs on a thread of its own that Windows starts for the event: Ctrl-C
// raises the host kit's interrupt, a second one exits at once; closing the
// console ends the program without its temporary files.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (interruptCount.fetch_add(1) > 0) {
      removeTemporaries();
      ExitProcess(130);
    }
    korvobjsys::fcns::raiseUserInterrupt();
    return TRUE;
  }
  removeTemporaries();
  return FALSE;
}
#else
extern "C" void onInterrupt(int) {
  if (interruptCount.fetch_add(1) > 0) {
    removeTemporaries();
    _exit(130);
  }
  korvobjsys::fcns::raiseUserInterrupt();
}

// Termination leaves no temporary file behind either.
extern "C" void onTermination(int number) {
  removeTemporaries();
  _exit(128 + number);
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP};
struct sigaction previousInterrupt;
struct sigaction previousTermination[std::size(kTerminationSignals)];

void install(int number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restart interrupted writes; the host kit's wait notices the interrupt
  // without needing EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, previous);
}
#endif  // _WIN32

}  // namespace

#ifdef _WIN32
InterruptHandler::InterruptHandler() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptHandler::~InterruptHandler() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}
#else

InterruptHandler::InterruptHandler() {
  install(SIGINT, onInterrupt, &previousInterrupt);
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    install(kTerminationSignals[i], onTermination, &previousTermination[i]);
  }
}

InterruptHandler::~InterruptHandler() {
  sigaction(SIGINT, &previousInterrupt, nullptr);
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    sigaction(kTerminationSignals[i], &previousTermination[i], nullptr);
  }
}
#endif  // _WIN32

bool interruptRequested() noexcept { return interruptCount.load() > 0; }

int registerTemporary(const char* path) noexcept {
  std::size_t length = std::strlen(path);
  if (length >= kPathCapacity) return -1;
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    int expected = kFree;
    if (temporaries[i].state.compare_exchange_strong(expected, kWriting)) {
      std::memcpy(temporaries[i].path, path, length + 1);
      temporaries[i].state.store(kReady);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void releaseTemporary(int slot) noexcept {
  if (slot < 0 || slot >= static_cast<int>(temporaries.size())) return;
  temporaries[static_cast<std::size_t>(slot)].state.store(kFree);
}

}  // namespace qfcli
