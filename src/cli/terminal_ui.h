// The command line's ConversionUi: questions and failures on the terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "conversion/job/conversion_ui.h"

namespace migrel {

class TerminalUi : public ConversionUi {
 public:
  // `assumeYes` answers every warning with yes (--yes). Otherwise a warning is
  // asked as a y/N question when `interactive` (stdin is a terminal), and is
  // declined with a hint to pass --yes when not.
  TerminalUi(bool assumeYes, bool interactive, std::istream& in, std::ostream& err);

  bool confirm(const std::u16string& text, const std::u16string& caption) override;
  // "<caption>: <text>" on the error stream.
  void showError(const std::u16string& text, const std::u16string& caption) override;
  // Keeps the final text and wakes waitForResults.
  void showResults(const std::u16string& text) override;

  // Waits up to `timeout` for showResults; returns the final text once given.
  std::optional<std::u16string> waitForResults(std::chrono::milliseconds timeout);

  // The last failure shown, as "<caption>: <text>"; empty when none was.
  const std::string& lastError() const { return lastError_; }

 private:
  const bool assumeYes_;
  const bool interactive_;
  std::istream& in_;
  std::ostream& err_;
  std::mutex mutex_;
  std::condition_variable resultsGiven_;
  std::optional<std::u16string> finalResults_;
  std::string lastError_;
};

// Prints a growing results text ("\r\n" line ends) as "\n" lines, each line
// once, and only whole lines until flush.
class ResultsPrinter {
 public:
  // `onLine`, when given, also receives every printed line (without its end).
  explicit ResultsPrinter(std::ostream& out, std::function<void(std::string_view)> onLine = {})
      : out_(out), onLine_(std::move(onLine)) {}
  // Whether `text` holds complete lines not printed yet.
  bool hasNewLines(const std::u16string& text) const;
  // Prints the complete lines of `text` not printed yet.
  void print(const std::u16string& text);
  // Prints everything of `text` not printed yet, also an unfinished line.
  void flush(const std::u16string& text);

 private:
  void printUpTo(const std::u16string& text, std::size_t end);
  std::ostream& out_;
  std::function<void(std::string_view)> onLine_;
  std::string partLine_;  // printed text after the last line end, for onLine_
  std::size_t printed_ = 0;
};

}  // namespace migrel
