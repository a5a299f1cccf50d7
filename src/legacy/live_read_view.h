// What a 5.x storage read along with its running syslog server (opened with
// CZRStorageSQLITE::live) knows of the rows it did not read, and how long
// its reads kept the server waiting at most.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

namespace migrel {

struct LiveReadView {
  // lastTime of a bank that held no message when the storage opened.
  static constexpr std::int64_t kNoRows = std::numeric_limits<std::int64_t>::min();

  bool live = false;  // the storage was opened live; all else is meaningless otherwise
  // Per bank: the newest Tm when the storage opened, read in one read
  // transaction with the bank's counters. Reads hand out no row past it, so
  // the rows read are those the counters counted at the opening.
  std::array<std::int64_t, 5> lastTime{kNoRows, kNoRows, kNoRows, kNoRows, kNoRows};
  // Per bank: how many rows its counters gained between the opening and the
  // closing of the storage (messages that arrived after the bank's view was
  // taken, none of them read); -1 when the counters could not be read.
  std::array<std::int64_t, 5> arrivedLater{};
  // The longest a single read held the banks for its own work (from its
  // first step to its last statement reset, less its waits for the server's
  // locks, while which the server was at work on the bank waited for): how
  // long at most the server waited for this reader's lock.
  std::chrono::nanoseconds longestRead{};

  // The sum of arrivedLater; -1 when a bank's is unknown.
  std::int64_t arrivedLaterTotal() const {
    std::int64_t total = 0;
    for (const std::int64_t n : arrivedLater) {
      if (n < 0) return -1;
      total += n;
    }
    return total;
  }
};

}  // namespace migrel
