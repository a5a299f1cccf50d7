/*
 * Turns counts, times and sizes into short English text for the progress line and the reports.
 * formatProgress builds its line from withThousands and formatDuration; no function here keeps
 * state.
 */
#include "conversion/job/progress_line.h"

#include <fmt/format.h>

#include <cmath>

namespace migrel {

std::string withThousands(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in wherever a multiple of three digits is left: with 7 digits before i = 1 and
    // i = 4, giving 1,234,567.
    if (i != 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string formatDuration(std::chrono::duration<double> d) {
  const auto total = static_cast<std::int64_t>(std::max(0.0, std::floor(d.count())));
  return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
}

std::string formatProgress(std::int64_t done, std::int64_t total,
                           std::chrono::duration<double> elapsed) {
  const double seconds = elapsed.count();
  // Stays fractional for the ETA; only the displayed rate is cut to a whole number.
  const double rate = seconds > 0 ? done / seconds : 0.0;
  std::string line = withThousands(done);
  if (total > 0) {
    line += fmt::format(" of {} messages ({:.0f}%)", withThousands(total),
                        std::min(100.0, 100.0 * done / total));
  } else {
    line += " messages";
  }
  line += fmt::format(", {} msg/s", withThousands(static_cast<std::int64_t>(rate)));
  // With done above total the remaining time would be negative, so the ETA is dropped. For 2,500
  // of 10,000 after 5 s the rate is 500 and the ETA 7,500 / 500 = 0:00:15.
  if (total > 0 && rate > 0 && done <= total) {
    line += ", ETA " + formatDuration(std::chrono::duration<double>((total - done) / rate));
  }
  return line;
}

std::string fitToColumns(std::string line, int columns) {
  if (columns > 0 && line.size() >= static_cast<std::size_t>(columns)) {
    line.resize(static_cast<std::size_t>(columns - 1));
  }
  return line;
}

std::string formatSize(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
  const char* const units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  int unit = 0;
  // Round first, so that 999,960 bytes read "1.0 MB" and not "1000.0 kB".
  while (value >= 999.95 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

}  // namespace migrel
