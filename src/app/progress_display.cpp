/*
 * Turns message counts into a bar position and a caption. start() sets the time that later figures
 * are measured from, show() updates them during the run, and showEnd() stores the final ones so
 * that they can be painted again after showChecking() has replaced them.
 */
#include "app/progress_display.h"

#include <QProgressBar>
#include <algorithm>

#include "conversion/job/progress_line.h"

namespace migrel {
namespace {

constexpr int kSteps = 1000;  // the bar counts per mille: totals exceed an int

}  // namespace

void ProgressDisplay::start() {
  started_ = Clock::now();
  show(0, -1);
}

// A total of zero or less gives a busy bar. Otherwise 1500 of 4000 gives 1500 * 1000 / 4000 = 375,
// and a count beyond the total stops at 1000.
void ProgressDisplay::show(std::int64_t done, std::int64_t total) {
  if (total > 0) {
    bar_->setRange(0, kSteps);
    bar_->setValue(static_cast<int>(std::min<std::int64_t>(kSteps, done * kSteps / total)));
  } else {
    bar_->setRange(0, 0);  // busy
  }
  setText(done, total, Clock::now());
}

void ProgressDisplay::showEnd(std::int64_t done, std::int64_t total, bool finished,
                              std::int64_t converted, std::int64_t notConverted) {
  ended_ = Clock::now();
  finished_ = finished;
  done_ = done;
  total_ = total;
  converted_ = converted;
  notConverted_ = notConverted;
  paintEnd();
}

void ProgressDisplay::paintEnd() {
  bar_->setRange(0, kSteps);
  if (finished_ || total_ <= 0) {
    bar_->setValue(finished_ ? kSteps : 0);
  } else {
    bar_->setValue(static_cast<int>(std::min<std::int64_t>(kSteps, done_ * kSteps / total_)));
  }
  // Measures up to ended_ rather than the current time, so painting again later gives the same
  // figures.
  setText(done_, total_, ended_);
  // What became of the messages read, each figure on its own.
  bar_->setFormat(bar_->format() + QStringLiteral("; %1 converted, %2 not converted")
                                       .arg(QString::fromStdString(withThousands(converted_)),
                                            QString::fromStdString(withThousands(notConverted_))));
}

void ProgressDisplay::showChecking() {
  bar_->setRange(0, 0);
  bar_->setFormat(QStringLiteral("Reading the destination back..."));
}

void ProgressDisplay::setText(std::int64_t done, std::int64_t total, Clock::time_point now) {
  std::string text = formatProgress(done, total, now - started_);
  // A finished run has no time left to show.
  if (finished_) text = text.substr(0, text.find(", ETA"));
  bar_->setFormat(QString::fromStdString(text));
}

}  // namespace migrel
