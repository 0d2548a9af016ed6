// Runs an action when the scope is left, normally or by an exception.
#pragma once

#include <utility>

namespace quarryflow {

// The action must not throw: it runs from a destructor.
template <typename Action>
class ScopeGuard {
 public:
  explicit ScopeGuard(Action action) : action(std::move(action)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() { action(); }

 private:
  Action action;
};

}  // namespace quarryflow
