// The progress bar under the results box: the start's steps, then messages
// read of the source's total with rate and time left (the figures of the
// command line's progress line), the cancel, the end and the read-back. The bar
// reaches its end only when the run has.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialog/dialog_view.h"

namespace migrel {

class RunProgress {
 public:
  // `view` must outlive this object.
  explicit RunProgress(DialogView& view) : view_(view) {}

  // The start begins now: busy, with `step` ("Opening the source storage").
  void showStep(const std::u16string& step);
  // The conversion proper begins now (the rate counts from here).
  void startRun();
  // `done` of `total` messages (total < 0: unknown, busy) while the run goes on.
  void show(std::int64_t done, std::int64_t total);
  // A cancel waits for the data file being written.
  void showCanceling();
  // The run ended: freezes the time and shows the final figures followed by
  // "; <converted> converted, <notConverted> not converted". Only a run that
  // finished fills the bar, and then its text has no percent that could
  // disagree with it.
  void showEnd(std::int64_t done, std::int64_t total, bool finished, std::int64_t converted,
               std::int64_t notConverted);
  // While the destination is read back: "Checking <verified> of <total>
  // data files" (busy while the total is not known yet).
  void showVerifying(std::size_t verified, std::size_t total);
  // Shows the end again.
  void endVerifying() { paintEnd(); }
  // Nothing to show: an empty bar (not busy) without a text.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  int perMille(std::int64_t done, std::int64_t total) const;
  void paintEnd();

  DialogView& view_;
  Clock::time_point started_{};
  Clock::time_point ended_{};
  bool finished_ = false;
  std::int64_t done_ = 0;
  std::int64_t total_ = -1;
  std::int64_t converted_ = 0;
  std::int64_t notConverted_ = 0;
};

}  // namespace migrel
