#include "conversion/survey/legacy_survey.h"

#include <fmt/format.h>

#include <algorithm>

#include "conversion/source/source_folder.h"
#include "conversion/source/source_open.h"
#include "legacy/czr_storage_sqlite.h"
#include "legacy/syslog_sources.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/untouched_open.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// The single integer of `sql` with ?1 bound to `value`; throws on failure.
std::int64_t queryInteger(sqlite3* db, const char* sql, std::int64_t value, bool& found) {
  migrel::SqliteStatement statement = migrel::prepareStatement(db, sql);
  // The Stats query has no parameter; `value` is then ignored instead of provoking a bind error.
  if (sqlite3_bind_parameter_count(statement.get()) > 0) {
    sqlite3_bind_int64(statement.get(), 1, value);
  }
  const int rc = migrel::stepWithRetry(statement.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw migrel::SqliteError(migrel::sqliteErrorText(rc), rc);
  // An aggregate such as sum() over an empty table still yields one row, holding NULL, so a row
  // alone does not prove a value. `found` keeps that case apart from a real 0.
  found = rc == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) != SQLITE_NULL;
  return found ? sqlite3_column_int64(statement.get(), 0) : 0;
}

std::int64_t queryInteger(sqlite3* db, const char* sql, std::int64_t value) {
  bool found = false;
  return queryInteger(db, sql, value, found);
}

// Adds `sign` times the per-source counts of `sql` (?1 bound to the last
// convertible tick) to `bySource`.
void addSourceCounts(sqlite3* db, const char* sql, std::int64_t sign,
                     std::map<std::int64_t, std::int64_t>& bySource) {
  migrel::SqliteStatement statement = migrel::prepareStatement(db, sql);
  if (sqlite3_bind_parameter_count(statement.get()) > 0) {
    sqlite3_bind_int64(statement.get(), 1, kLastConvertibleTick);
  }
  int rc = SQLITE_OK;
  while ((rc = migrel::stepWithRetry(statement.get())) == SQLITE_ROW) {
    // Read as the conversion reads Src: a 64-bit integer, NULL as 0.
    bySource[sqlite3_column_int64(statement.get(), 0)] +=
        sign * sqlite3_column_int64(statement.get(), 1);
  }
  // The loop also ends on an error code; only SQLITE_DONE proves that all groups were added.
  if (rc != SQLITE_DONE) throw migrel::SqliteError(migrel::sqliteErrorText(rc), rc);
}

// Adds the rows of each source that the bank's own per-source counters
// (Srcs, kept by the bank's triggers) count to `bySource`: one short read of
// a small table, where counting through the index on Src would hold the
// bank for as long as the whole index takes to read.
void addCountedSources(sqlite3* db, std::map<std::int64_t, std::int64_t>& bySource) {
  std::map<std::int64_t, std::int64_t> counted;
  try {
    addSourceCounts(db, "SELECT Id, Cnt FROM Srcs;", 1, counted);
  } catch (const std::exception&) {
    // No counters: the rows themselves are counted after all.
    addSourceCounts(db, "SELECT Src, count(*) FROM Syslog GROUP BY Src;", 1, bySource);
    return;
  }
  for (const auto& [id, rows] : counted) bySource[id] += rows;
}

// A read transaction on `db` (none when null) from construction to
// destruction.
class OneSnapshot {
 public:
  explicit OneSnapshot(sqlite3* db) : db_(db) {
    if (db_ != nullptr && sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK)
      db_ = nullptr;
  }
  ~OneSnapshot() {
    if (db_ != nullptr) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
  }
  OneSnapshot(const OneSnapshot&) = delete;
  OneSnapshot& operator=(const OneSnapshot&) = delete;

 private:
  sqlite3* db_;
};

// Opens a bank file as the conversion would: `live`, along with its writer.
migrel::SourceConnection openBank(const fs::path& file, bool live, std::string& why) {
  return live ? migrel::openAlongsideWriters(file, 0, why)
              : migrel::openUntouchedIfUnused(file, 0, why);
}

void surveyBank(LegacyBankSurvey& bank, bool live) {
  std::error_code ec;
  bank.bytes = fs::file_size(bank.file, ec);
  if (ec) bank.bytes = 0;
  std::string why;
  migrel::SourceConnection db = openBank(bank.file, live, why);
  if (!db) {
    bank.problem = "cannot be opened: " + why;
    return;
  }
  // Read live, the queries below are each short: in one read transaction
  // they see one state of the bank, so that its counters and its rows agree
  // as they do for the conversion's view of it.
  const OneSnapshot snapshot(live ? db.get() : nullptr);
  try {
    bool found = false;
    const std::int64_t counted = queryInteger(db.get(), "SELECT sum(Cnt) FROM Stats;", 0, found);
    bank.counted = found ? counted : 0;
  } catch (const std::exception&) {
    bank.counted = -1;  // no Stats: the conversion cannot know the bank's count
  }
  try {
    if (!migrel::tryPrepareStatement(db.get(), "SELECT Tm FROM Syslog LIMIT 0;")) {
      bank.problem = kNoMessageTableProblem;
      return;
    }
    bank.before1601 = queryInteger(db.get(), "SELECT count(*) FROM Syslog WHERE Tm < ?1;", 0);
    bank.beyondRange =
        queryInteger(db.get(), "SELECT count(*) FROM Syslog WHERE Tm > ?1;", kLastConvertibleTick);
    bool found = false;
    bank.firstTime = queryInteger(
        db.get(), "SELECT Tm FROM Syslog WHERE Tm >= ?1 ORDER BY Tm LIMIT 1;", 0, found);
    if (!found) bank.firstTime = -1;
    bank.lastTime = queryInteger(
        db.get(), "SELECT Tm FROM Syslog WHERE Tm <= ?1 AND Tm >= 0 ORDER BY Tm DESC LIMIT 1;",
        kLastConvertibleTick, found);
    if (!found) bank.lastTime = -1;
    // All rows by source (through the index on Src), less the rows the
    // conversion cannot take.
    // Read live, every query is a read transaction of its own, which the
    // server waits for: the bank's counters stand in for the long count.
    if (live) {
      addCountedSources(db.get(), bank.rowsBySource);
    } else {
      addSourceCounts(db.get(), "SELECT Src, count(*) FROM Syslog GROUP BY Src;", 1,
                      bank.rowsBySource);
    }
    addSourceCounts(db.get(),
                    "SELECT Src, count(*) FROM Syslog WHERE Tm < 0 OR Tm > ?1 GROUP BY Src;", -1,
                    bank.rowsBySource);
    for (auto it = bank.rowsBySource.begin(); it != bank.rowsBySource.end();) {
      bank.rows += it->second;
      it = it->second == 0 ? bank.rowsBySource.erase(it) : std::next(it);
    }
  } catch (const std::exception& e) {
    bank.problem = fmt::format("its messages cannot be read: {}", e.what());
  }
}

}  // namespace

std::int64_t LegacySurvey::rows() const {
  std::int64_t total = 0;
  for (const LegacyBankSurvey& bank : banks) total += bank.rows;
  return total;
}

std::int64_t LegacySurvey::counted() const {
  std::int64_t total = 0;
  for (const LegacyBankSurvey& bank : banks) {
    // One unknown bank makes the whole sum unknown: 100, -1 and 50 give -1, not 149.
    if (bank.counted < 0) return -1;
    total += bank.counted;
  }
  return total;
}

LegacySurvey surveyLegacyStorage(const fs::path& folder, const std::function<bool()>& stopRequested,
                                 bool live) {
  LegacySurvey survey;
  survey.live = live;
  for (int b = 0; b < 5; ++b) survey.banks[b].file = folder / CZRStorageSQLITE::kBankNames[b];

  // What the conversion says when the storage does not open.
  CZRStorageSQLITE storage;
  storage.live = live;
  if (survey.openFailure = openSourceStorage(storage, folder); !survey.openFailure.empty()) {
    return survey;
  }
  survey.sources = readSources(storage);
  storage.Close();

  for (LegacyBankSurvey& bank : survey.banks) {
    if (stopRequested && stopRequested()) break;
    surveyBank(bank, live);
  }
  return survey;
}

BankTimeCursor::BankTimeCursor(const fs::path& bankFile, bool live) {
  std::string why;
  db_ = openBank(bankFile, live, why);
  if (db_) {
    next_ = migrel::tryPrepareStatement(
        db_.get(), "SELECT Tm FROM Syslog WHERE Tm >= ?1 AND Tm <= ?2 ORDER BY Tm LIMIT 1;");
  }
}

// Needs valid() to be true. Passing the last result plus 1 walks through the distinct times: with
// rows at 5, 5 and 9, next(0) gives 5, next(6) gives 9 and next(10) gives -1.
std::int64_t BankTimeCursor::next(std::int64_t from) {
  // SQLite refuses new bindings on a statement that was stepped and not reset.
  sqlite3_reset(next_.get());
  sqlite3_bind_int64(next_.get(), 1, from);
  sqlite3_bind_int64(next_.get(), 2, kLastConvertibleTick);
  if (migrel::stepWithRetry(next_.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(next_.get(), 0);
}

}  // namespace migrel
