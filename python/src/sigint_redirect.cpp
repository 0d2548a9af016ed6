#include "src/sigint_redirect.h"

#include <signal.h>

#include <atomic>

#include "korvobjsys/wait.h"

namespace qfpython {
namespace {

std::atomic<bool> sigintArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the signal handler needs a lock-free flag");

struct sigaction previousAction;

extern "C" void onSigint(int) {
  sigintArrived.store(true);
  korvobjsys::fcns::raiseUserInterrupt();
}

}  // namespace

SigintRedirect::SigintRedirect(bool wanted) : active(wanted) {
  if (!active) return;
  sigintArrived.store(false);
  struct sigaction action {};
  action.sa_handler = onSigint;
  sigemptyset(&action.sa_mask);
  // The kit's wait notices the interrupt without EINTR; other system calls
  // of the plug-in and FFmpeg go on undisturbed.
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  sigaction(SIGINT, &action, &previousAction);
}

SigintRedirect::~SigintRedirect() { end(); }

bool SigintRedirect::end() noexcept {
  if (!active) return false;
  active = false;
  sigaction(SIGINT, &previousAction, nullptr);
  if (!sigintArrived.exchange(false)) return false;
  korvobjsys::fcns::clearUserInterrupt();
  return true;
}

}  // namespace qfpython
