// What a 5.x storage holds, read without changing or creating any file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "legacy/syslog_source.h"
#include "sqlite/source_connection.h"
#include "sqlite/sqlite_statement.h"

namespace migrel {

// Message times (100-ns ticks since 1601) that a message reference can carry:
// Tm * 8 + bank must fit a signed 64-bit value. Earlier times are never read
// by the conversion (it starts at 0); later ones cannot be converted.
inline constexpr std::int64_t kFirstConvertibleTick = 0;
inline constexpr std::int64_t kLastConvertibleTick = (std::int64_t{1} << 60) - 1;

struct LegacyBankSurvey {
  std::filesystem::path file;
  std::uint64_t bytes = 0;  // size of the bank file
  // A problem that keeps rows of this bank from being read; empty when none.
  std::string problem;
  // The bank's own count (sum of Stats.Cnt), which the conversion compares
  // with what it read; -1 when the bank has no readable Stats.
  std::int64_t counted = -1;
  // Rows with a convertible time, and their first and last time (ticks; -1
  // when there is none).
  std::int64_t rows = 0;
  std::int64_t firstTime = -1;
  std::int64_t lastTime = -1;
  std::int64_t before1601 = 0;                        // rows with a negative time
  std::int64_t beyondRange = 0;                       // rows with a time after kLastConvertibleTick
  std::map<std::int64_t, std::int64_t> rowsBySource;  // convertible rows by Src
};

struct LegacySurvey {
  // Why the conversion could not open the storage, as it would fail; empty
  // when the storage opens.
  std::string openFailure;
  // Read along with the syslog server (surveyLegacyStorage's `live`).
  bool live = false;
  std::vector<SyslogSource> sources;  // in read order (ascending Id)
  LegacyBankSurvey banks[5];

  std::int64_t rows() const;
  // Sum of the banks' own counts; -1 when a bank has none.
  std::int64_t counted() const;
};

// Reads `folder`. Opens the storage the way the conversion does (read-only,
// changing no file) to learn whether it opens and to load the sources, and
// each bank a second time the same way for the counts. Never creates the
// folder. A bank without table Syslog gets kNoMessageTableProblem.
// `stopRequested`, when given, is asked before each bank: true leaves the
// banks from there on unread (and the survey incomplete).
// `live`: opened as a live conversion opens it (CZRStorageSQLITE::live),
// along with a syslog server that still writes it, every query a short read
// of its own; the rows by source then come from each bank's own per-source
// counters (Srcs) instead of a count of the rows.
LegacySurvey surveyLegacyStorage(const std::filesystem::path& folder,
                                 const std::function<bool()>& stopRequested = {},
                                 bool live = false);

// Finds the messages of one bank by time, without touching the file.
class BankTimeCursor {
 public:
  // Opens `bankFile` (`live`: along with its writer, each next() a short
  // read of its own); valid() tells whether it could.
  explicit BankTimeCursor(const std::filesystem::path& bankFile, bool live = false);
  bool valid() const { return static_cast<bool>(next_); }
  // The first convertible time at or after `from`; -1 when there is none.
  std::int64_t next(std::int64_t from);

 private:
  migrel::SourceConnection db_;
  migrel::SqliteStatement next_;
};

}  // namespace migrel
