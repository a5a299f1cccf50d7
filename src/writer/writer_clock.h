// The writer's source of time: the wall clock for transaction ages and the
// retention schedule, and the pause of its retention thread. Replaceable so
// that tests can drive both without waiting for real time to pass.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace migrel {

class WriterClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  virtual ~WriterClock() = default;

  // The current wall-clock time. Called from the writer's caller thread and
  // from its retention thread; must be thread-safe.
  virtual TimePoint now() = 0;

  // Blocks the retention thread between two looks at its schedule: returns
  // after `period` has passed (steady time) or earlier once `stopRequested` is
  // set and `wake` notified. `lock` holds the mutex that guards `wake`.
  virtual void pause(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                     std::chrono::milliseconds period, const std::atomic<bool>& stopRequested) = 0;
};

// std::chrono::system_clock and a condition-variable wait on the steady clock.
class SystemWriterClock : public WriterClock {
 public:
  TimePoint now() override { return std::chrono::system_clock::now(); }
  void pause(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
             std::chrono::milliseconds period, const std::atomic<bool>& stopRequested) override {
    wake.wait_for(lock, period, [&] { return stopRequested.load(); });
  }

  // A shared instance for writers that are given no clock.
  static std::shared_ptr<WriterClock> instance();
};

}  // namespace migrel
