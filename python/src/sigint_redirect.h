// Ctrl-C during a blocking plug-in call.
//
// While a redirect is active, SIGINT raises the host kit's user interrupt, so
// that every wait of the plug-in returns "interrupted" and the plug-in throws
// its own cancel error, instead of running the handler installed before (the
// interpreter's, which only sets a flag for later). The previous disposition
// comes back when the redirect ends.
#pragma once

namespace qfpython {

class SigintRedirect {
 public:
  // Installs the handler when active is true; an inactive redirect does
  // nothing at all. At most one active redirect at a time (the interpreter's
  // main thread makes them).
  explicit SigintRedirect(bool active);
  SigintRedirect(const SigintRedirect&) = delete;
  SigintRedirect& operator=(const SigintRedirect&) = delete;
  ~SigintRedirect();

  // Restores the previous disposition and returns whether a SIGINT arrived
  // meanwhile; if one did, the host kit's interrupt is cleared, so that later
  // calls run normally. Later calls return false.
  bool end() noexcept;

 private:
  bool active;
};

}  // namespace qfpython
