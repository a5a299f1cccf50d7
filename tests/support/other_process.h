// A process other than the test's own that holds something open. Record
// locks this process takes are invisible to a check for another holder (the
// system reports only other processes' locks), so a forked child takes them.
#pragma once

#include <sys/types.h>

#include <functional>

namespace migrel::test {

class OtherProcess {
 public:
  // Forks a child that runs `hold` (which opens or locks what the test needs
  // held and returns), then sleeps until it is killed. Returns once `hold`
  // has returned in the child. `hold` must not return to the test: it may
  // only take what it holds.
  explicit OtherProcess(const std::function<void()>& hold);
  // Kills and reaps the child: whatever it held is let go.
  ~OtherProcess();
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace migrel::test
