// The background thread of an open writer that runs its retention passes:
// one as soon as it starts, then one every check period.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "writer/writer_clock.h"

namespace migrel {

class RetentionWorker {
 public:
  using Pass = std::function<void(WriterClock::TimePoint now)>;

  // `clock` (not owned) gives the time of each look at the schedule and the
  // pause between two looks.
  explicit RetentionWorker(WriterClock& clock) : clock_(clock) {}
  // Stops the thread.
  ~RetentionWorker() { stop(); }

  RetentionWorker(const RetentionWorker&) = delete;
  RetentionWorker& operator=(const RetentionWorker&) = delete;

  // Starts the thread. It looks at its schedule, then pauses up to 5 seconds
  // (ended early by stop), and again: a look runs `pass` with the current
  // time when no pass has run yet or `period` has passed since the start of
  // the last one. Requires a stopped worker. Throws std::system_error when the
  // thread cannot be started (the worker then stays stopped).
  void start(Pass pass, std::chrono::minutes period);

  // Asks the thread to end, waits for a pass under way to finish and joins
  // it; the next start runs its first pass at once. Harmless when stopped.
  void stop();

 private:
  void loop(const Pass& pass, std::chrono::minutes period);

  WriterClock& clock_;
  std::thread thread_;
  std::condition_variable wake_;
  std::mutex waitMutex_;
  std::atomic<bool> stopRequested_{false};
  WriterClock::TimePoint lastRun_{};  // epoch = never; touched by the thread while it runs
};

}  // namespace migrel
