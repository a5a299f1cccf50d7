/*
 * Collects the results text and error lines under one mutex, while the error count is atomic and
 * can be read without it.
 */
#include "conversion/job/results_log.h"

#include <utility>

namespace migrel {

std::u16string ResultsLog::text() const {
  std::lock_guard<std::mutex> lock(lock_);
  return text_;
}

void ResultsLog::setText(std::u16string text) {
  std::lock_guard<std::mutex> lock(lock_);
  text_ = std::move(text);
}

void ResultsLog::append(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(lock_);
  text_ += text;
}

std::vector<std::u16string> ResultsLog::errorLines() const {
  std::lock_guard<std::mutex> lock(lock_);
  return errorLines_;
}

bool ResultsLog::appendError(std::u16string_view line) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    text_ += line;
    text_ += u"\r\n";
    errorLines_.emplace_back(line);
  }
  // fetch_add returns the count before this error, so the 1000th still gives true and the 1001st
  // is the first to give false.
  return errorCount_.fetch_add(1) + 1 <= kErrorLimit;
}

}  // namespace migrel
