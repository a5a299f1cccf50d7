// The results text of a conversion and the count of the errors it reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace migrel {

// Thread-safe: the worker appends while the front end copies the text.
class ResultsLog {
 public:
  // Reports of at most this many errors let a conversion go on.
  static constexpr std::uint32_t kErrorLimit = 1000;

  // A copy of the whole text.
  std::u16string text() const;
  void setText(std::u16string text);
  void append(std::u16string_view text);

  // Appends `line` and a line end and counts one error. False once more than
  // kErrorLimit errors were reported: the caller must then stop.
  bool appendError(std::u16string_view line);

  std::uint32_t errorCount() const { return errorCount_.load(); }
  // A copy of every line given to appendError, in order.
  std::vector<std::u16string> errorLines() const;

 private:
  mutable std::mutex lock_;  // one append or one copy at a time
  std::u16string text_;
  std::vector<std::u16string> errorLines_;
  std::atomic<std::uint32_t> errorCount_{0};
};

}  // namespace migrel
