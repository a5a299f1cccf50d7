// The user's request to interrupt the command line (Ctrl+C), turned into a
// call the program answers in its own time instead of the end of the process.
#pragma once

namespace migrel {

// While an InterruptHandler lives, each interrupt calls `onInterrupt` and the
// process goes on. The call comes from a signal handler on POSIX and from a
// thread of the system's on Windows, at any moment: it may only touch
// lock-free atomics (set a stop request, count). One handler at a time; the
// one before is restored when it ends.
class InterruptHandler {
 public:
  using Callback = void (*)();

  explicit InterruptHandler(Callback onInterrupt);
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;
};

}  // namespace migrel
