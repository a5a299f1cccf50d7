// Runs an action when a scope ends, unless it was released first. Lets a
// sequence of steps state once what a failure part-way must undo.
#pragma once

#include <utility>

namespace migrel {

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The scope succeeded: the action will not run.
  void release() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace migrel
