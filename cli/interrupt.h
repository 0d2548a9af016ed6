// Ctrl-C during a read or a count.
//
// The first SIGINT raises the host kit's user interrupt, so the plug-in's wait
// returns and its own cancel error comes back through the normal error path.
// A second SIGINT removes the registered temporary files and ends the process
// at once with status 130; SIGTERM and SIGHUP do the same with 128 + signal.
#pragma once

namespace qfcli {

// Installs the handler for the lifetime of the object (main thread only).
class InterruptHandler {
 public:
  InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;
  ~InterruptHandler();
};

// True once the user has pressed Ctrl-C under an InterruptHandler.
bool interruptRequested() noexcept;

// Temporary files the second Ctrl-C removes before it exits. registerTemporary
// copies path and returns a slot, or -1 when no slot is free or the path is
// too long (the file is then only removed by normal clean-up).
// releaseTemporary(-1) does nothing. Main thread only.
int registerTemporary(const char* path) noexcept;
void releaseTemporary(int slot) noexcept;

}  // namespace qfcli
