// The one-line progress display of a running conversion.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace migrel {

// "<done> of <total> messages (<pct>%), <rate> msg/s, ETA <h:mm:ss>".
// A total of 0 or below (unknown) leaves out percent and ETA; so does a rate
// of 0. `done` above `total` is shown as it is (counts of a storage that is
// still written to may exceed the total read at the start).
std::string formatProgress(std::int64_t done, std::int64_t total,
                           std::chrono::duration<double> elapsed);

// `line` (ASCII) cut to at most `columns` - 1 characters: a line as wide as
// the terminal or wider wraps, and the carriage return of the next drawing
// then goes back to its last row only, leaving a row behind each time.
// Unchanged for `columns` of 0 (width unknown).
std::string fitToColumns(std::string line, int columns);

// "h:mm:ss" of whole seconds (negative values show as 0:00:00).
std::string formatDuration(std::chrono::duration<double> d);

// 1234567 -> "1,234,567".
std::string withThousands(std::int64_t value);

// A size in decimal units with one decimal: "17 bytes", "1 byte", "41.6 MB",
// "2.0 GB" (kB, MB, GB, TB of 1000 each).
std::string formatSize(std::uint64_t bytes);

}  // namespace migrel
