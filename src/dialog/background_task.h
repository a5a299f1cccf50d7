// One piece of work on a thread of its own, whose end the window's thread
// notices without waiting for it.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace migrel {

class BackgroundTask {
 public:
  BackgroundTask() = default;
  // Waits for work that still runs.
  ~BackgroundTask() { wait(); }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Runs `work` on a new thread, then calls `wake` there. A task runs one
  // piece of work at a time; start only after ended() (or before any start).
  // Throws std::system_error when no thread can be started.
  void start(std::function<void()> work, std::function<void()> wake);
  // Whether started work has not been waited for yet.
  bool started() const { return thread_.joinable(); }
  // Whether started work has returned (wait() then returns at once).
  bool ended() const { return ended_.load(); }
  // Waits for started work to return; what it wrote may be read afterwards.
  void wait();

 private:
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace migrel
