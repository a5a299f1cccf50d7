#include "cli/terminal_ui.h"

#include <istream>
#include <ostream>

#include "text/utf8.h"

namespace migrel {

TerminalUi::TerminalUi(bool assumeYes, bool interactive, std::istream& in, std::ostream& err)
    : assumeYes_(assumeYes), interactive_(interactive), in_(in), err_(err) {}

bool TerminalUi::confirm(const std::u16string& text, const std::u16string& caption) {
  if (assumeYes_) return true;
  const std::string message = migrel::toUtf8(caption) + ": " + migrel::toUtf8(text);
  if (!interactive_) {
    err_ << message << "\n"
         << "Not confirmed: there is no terminal to ask. Pass --yes to empty the destination "
            "folder without asking.\n";
    return false;
  }
  err_ << message << "\nContinue? [y/N] " << std::flush;
  std::string answer;
  // End of input counts as no.
  if (!std::getline(in_, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

void TerminalUi::showError(const std::u16string& text, const std::u16string& caption) {
  lastError_ = migrel::toUtf8(caption) + ": " + migrel::toUtf8(text);
  err_ << lastError_ << "\n" << std::flush;
}

void TerminalUi::showResults(const std::u16string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finalResults_ = text;
  }
  resultsGiven_.notify_all();
}

std::optional<std::u16string> TerminalUi::waitForResults(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wakeups and results given before the wait began; after a timeout
  // the returned optional is empty.
  resultsGiven_.wait_for(lock, timeout, [this] { return finalResults_.has_value(); });
  return finalResults_;
}

bool ResultsPrinter::hasNewLines(const std::u16string& text) const {
  // For "ab\r\ncd" the line end is found at 2, so 4 units are printable. npos is ruled out first
  // because adding 2 to it would wrap round to 1.
  const std::size_t lastLineEnd = text.rfind(u"\r\n");
  return lastLineEnd != std::u16string::npos && lastLineEnd + 2 > printed_;
}

void ResultsPrinter::print(const std::u16string& text) {
  if (hasNewLines(text)) printUpTo(text, text.rfind(u"\r\n") + 2);
}

void ResultsPrinter::flush(const std::u16string& text) {
  printUpTo(text, text.size());
  if (onLine_ && !partLine_.empty()) onLine_(partLine_);
  partLine_.clear();
}

void ResultsPrinter::printUpTo(const std::u16string& text, std::size_t end) {
  if (end <= printed_) return;
  std::u16string chunk;
  chunk.reserve(end - printed_);
  for (std::size_t i = printed_; i < end; ++i) {
    if (text[i] == u'\r' && i + 1 < end && text[i + 1] == u'\n') continue;
    chunk += text[i];
  }
  const std::string printed = migrel::toUtf8(std::u16string_view(chunk));
  out_ << printed << std::flush;
  // Counts UTF-16 units of the source text, dropped "\r" included, not the bytes written.
  printed_ = end;
  if (!onLine_) return;
  partLine_ += printed;
  std::size_t start = 0;
  // With "x\ny" in partLine_, onLine_ receives "x", and "y" stays for the next call or flush.
  for (std::size_t lineEnd; (lineEnd = partLine_.find('\n', start)) != std::string::npos;
       start = lineEnd + 1) {
    onLine_(std::string_view(partLine_).substr(start, lineEnd - start));
  }
  partLine_.erase(0, start);
}

}  // namespace migrel
