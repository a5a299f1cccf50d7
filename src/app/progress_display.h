// The progress bar under the results box: messages read of the source's
// total, with rate and time left in its text (the figures of the command
// line's progress line); busy when the total is unknown.
#pragma once

#include <chrono>
#include <cstdint>

class QProgressBar;

namespace migrel {

class ProgressDisplay {
 public:
  explicit ProgressDisplay(QProgressBar* bar) : bar_(bar) {}

  // The conversion starts now.
  void start();
  // `done` of `total` messages (total < 0: unknown) while the run goes on.
  void show(std::int64_t done, std::int64_t total);
  // The run ended: freezes the time, shows the final figures followed by
  // "; <converted> converted, <notConverted> not converted"; a run that
  // finished fills the bar.
  void showEnd(std::int64_t done, std::int64_t total, bool finished, std::int64_t converted,
               std::int64_t notConverted);
  // Busy while the destination is read back; endChecking shows the end again.
  void showChecking();
  void endChecking() { paintEnd(); }

 private:
  using Clock = std::chrono::steady_clock;
  void setText(std::int64_t done, std::int64_t total, Clock::time_point now);
  void paintEnd();

  QProgressBar* bar_;
  Clock::time_point started_{};
  Clock::time_point ended_{};
  bool finished_ = false;
  std::int64_t done_ = 0;
  std::int64_t total_ = -1;
  std::int64_t converted_ = 0;
  std::int64_t notConverted_ = 0;
};

}  // namespace migrel
