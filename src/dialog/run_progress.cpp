#include "dialog/run_progress.h"

#include <algorithm>

#include "conversion/job/progress_line.h"
#include "text/utf8.h"

namespace migrel {
namespace {

constexpr int kSteps = 1000;  // the bar counts per mille: totals exceed an int

std::u16string wide(const std::string& text) {
  return fromUtf8(text);
}

}  // namespace

void RunProgress::showStep(const std::u16string& step) {
  view_.setProgress(-1);
  view_.setText(DialogControl::Progress, step);
}

void RunProgress::clear() {
  view_.setProgress(0);
  view_.setText(DialogControl::Progress, u"");
}

void RunProgress::startRun() {
  started_ = Clock::now();
}

int RunProgress::perMille(std::int64_t done, std::int64_t total) const {
  // Short of the end while the run goes on, however much was read.
  return static_cast<int>(std::min<std::int64_t>(kSteps - 1, done * kSteps / total));
}

void RunProgress::show(std::int64_t done, std::int64_t total) {
  view_.setProgress(total > 0 ? perMille(done, total) : -1);
  view_.setText(DialogControl::Progress,
                wide(formatProgress(done, total, Clock::now() - started_)));
}

void RunProgress::showCanceling() {
  view_.setProgress(-1);
  view_.setText(DialogControl::Progress, u"Canceling: finishing the data file being written...");
}

void RunProgress::showEnd(std::int64_t done, std::int64_t total, bool finished,
                          std::int64_t converted, std::int64_t notConverted) {
  ended_ = Clock::now();
  finished_ = finished;
  done_ = done;
  total_ = total;
  converted_ = converted;
  notConverted_ = notConverted;
  paintEnd();
}

void RunProgress::paintEnd() {
  std::string text;
  if (finished_) {
    view_.setProgress(kSteps);
    // The messages read and the rate; the percent of the source's count
    // (which may count rows no read reaches) would contradict the full bar.
    text = formatProgress(done_, -1, ended_ - started_);
  } else {
    view_.setProgress(total_ > 0 ? perMille(done_, total_) : 0);
    text = formatProgress(done_, total_, ended_ - started_);
    text = text.substr(0, text.find(", ETA"));  // nothing is left to wait for
  }
  text += "; " + withThousands(converted_) + " converted, " + withThousands(notConverted_) +
          " not converted";
  view_.setText(DialogControl::Progress, wide(text));
}

void RunProgress::showVerifying(std::size_t verified, std::size_t total) {
  if (total == 0) {
    view_.setProgress(-1);
    view_.setText(DialogControl::Progress, u"Checking the data files...");
    return;
  }
  view_.setProgress(static_cast<int>(std::min<std::size_t>(verified, total) * kSteps / total));
  view_.setText(DialogControl::Progress,
                wide("Checking " + withThousands(static_cast<std::int64_t>(verified)) + " of " +
                     withThousands(static_cast<std::int64_t>(total)) + " data files"));
}

}  // namespace migrel
