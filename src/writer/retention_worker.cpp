#include "writer/retention_worker.h"

#include <utility>

namespace migrel {
namespace {

// Longest pause of the thread between two looks at its schedule.
constexpr std::chrono::milliseconds kPause{5000};

}  // namespace

void RetentionWorker::start(Pass pass, std::chrono::minutes period) {
  thread_ = std::thread([this, pass = std::move(pass), period] { loop(pass, period); });
}

void RetentionWorker::loop(const Pass& pass, std::chrono::minutes period) {
  for (;;) {
    const WriterClock::TimePoint now = clock_.now();
    if (lastRun_ == WriterClock::TimePoint{} || now >= lastRun_ + period) {
      pass(now);
      lastRun_ = now;
    }
    {
      std::unique_lock<std::mutex> lock(waitMutex_);
      clock_.pause(wake_, lock, kPause, stopRequested_);
    }
    if (stopRequested_) return;
  }
}

void RetentionWorker::stop() {
  {
    // Taking the wait mutex orders the flag before the thread's next look at
    // it, so the notification cannot fall between its check and its wait.
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  stopRequested_ = false;
  lastRun_ = WriterClock::TimePoint{};
}

}  // namespace migrel
