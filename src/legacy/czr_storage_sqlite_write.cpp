// CZRStorageSQLITE: sources, DNS cache, message inserts and deletes, and the
// maintenance operations.
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "legacy/czr_storage_sqlite.h"
#include "legacy/legacy_sqlite_util.h"
#include "legacy/syslog_sources.h"

namespace migrel {

using legacy_detail::Exec;
using legacy_detail::Prepare;
using migrel::columnText;

namespace {

// A plain INSERT without OR REPLACE: InsertRow needs the SQLITE_CONSTRAINT of a taken time to move
// on to the next tick. With three parameters only, it also tells InsertRow that there is no
// auxiliary text to bind.
constexpr const char* kInsertSql = "INSERT INTO Syslog (Tm, Src, Msg) VALUES (?1, ?2, ?3);";
// ?1 is the time alone, so a reference must go through LegacyTimeOf before it is bound.
constexpr const char* kDeleteSql = "DELETE FROM Syslog WHERE Tm = ?1;";

// A transaction step's result that is a real failure (not success and not the
// word of a nested level that issued nothing).
bool TransactionFailed(std::uint32_t rc) {
  return rc != 0 && rc != CZRStorage::kStatusWrongState;
}

// Deletes one file; 0 or the system's error number. A missing file is an
// error (ENOENT), as is a folder of that name.
int RemoveFile(const std::string& path) {
  const std::filesystem::path file(path);
  std::error_code ec;
  // std::filesystem::remove would delete an empty folder, so a folder is turned away first.
  if (std::filesystem::is_directory(file, ec)) return EISDIR;
  const bool removed = std::filesystem::remove(file, ec);
  if (ec) return ec.value();
  // For a missing file remove returns false without setting ec; this is turned into ENOENT here.
  return removed ? 0 : ENOENT;
}

}  // namespace

// --- Files ---------------------------------------------------------------------

std::uint32_t CZRStorageSQLITE::DeleteFiles() {
  if (!isOpen) return kStatusNotOpen;
  // The storage's own connections would otherwise go on writing into files
  // that no longer have a name (or, elsewhere, keep them from being deleted).
  Close();
  // common.bank goes first: when it cannot be deleted, error is already set, the loop below does
  // not start and every bank file stays. Results for the journals are dropped, because a journal
  // is often not there.
  int error = RemoveFile(FilePath("common.bank"));
  RemoveFile(FilePath("common.bank-journal"));
  // The first bank that fails ends the loop. Files deleted before it stay deleted, and its own
  // journal is still tried.
  for (int bank = 0; bank < kBankCount && error == 0; ++bank) {
    error = RemoveFile(FilePath(kBankNames[bank]));
    RemoveFile(FilePath(kBankNames[bank]) + "-journal");
  }
  // The plain error number in the low 16 bits, not a MakeZRStatus value; 0 means that the common
  // file and all banks were deleted.
  return static_cast<std::uint32_t>(error) & 0xFFFF;
}

// --- DNS cache and backups ----------------------------------------------------

std::uint32_t CZRStorageSQLITE::ClearDnsCache() {
  if (!isOpen) return kStatusNotOpen;
  return MakeZRStatus(0,
                      static_cast<std::uint32_t>(Exec(commonDb.get(), "DELETE FROM DnsCache2;")));
}

std::uint32_t CZRStorageSQLITE::ClearBackups() {
  if (!isOpen) return kStatusNotOpen;
  return MakeZRStatus(0, static_cast<std::uint32_t>(Exec(commonDb.get(), "DELETE FROM Backups;")));
}

// Runs the kept statement dnsCacheStmt with new values. The first argument of MakeZRStatus tells
// the steps apart: 0 up to the reset, 2 for a bind, 4 for the execution.
std::uint32_t CZRStorageSQLITE::PutDnsCacheEntry(std::uint64_t addressHigh,
                                                 std::uint64_t addressLow, const std::string& name,
                                                 std::int32_t time, std::int32_t slot) {
  if (!isOpen) return kStatusNotOpen;
  sqlite3_stmt* statement = dnsCacheStmt.get();
  if (statement == nullptr) return MakeZRStatus(0, SQLITE_MISUSE);
  // sqlite3_reset repeats the error of the statement's last step, and a statement must be reset
  // before it can be bound again.
  if (const int rc = sqlite3_reset(statement); rc != SQLITE_OK) {
    return MakeZRStatus(0, static_cast<std::uint32_t>(rc));
  }
  int rc = sqlite3_bind_int(statement, 1, slot);
  // SQLite integers are signed, so the address halves keep their bits but not their sign: a half
  // with all 64 bits set is stored as -1.
  if (rc == SQLITE_OK)
    rc = sqlite3_bind_int64(statement, 2, static_cast<std::int64_t>(addressHigh));
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, static_cast<std::int64_t>(addressLow));
  if (rc == SQLITE_OK) rc = sqlite3_bind_int(statement, 4, time);
  if (rc == SQLITE_OK) {
    // An empty name becomes NULL here, whereas SaveSource stores empty text.
    rc = name.empty() ? sqlite3_bind_null(statement, 5)
                      : sqlite3_bind_text64(statement, 5, name.data(), name.size(),
                                            SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  // Values bound before the failure stay in the statement, but they never reach a step: each call
  // binds all five parameters anew before it runs.
  if (rc != SQLITE_OK) return MakeZRStatus(2, static_cast<std::uint32_t>(rc));
  rc = sqlite3_step(statement);
  // Reset at once, so that a failure is not reported again by the next call's reset.
  sqlite3_reset(statement);
  return rc == SQLITE_DONE ? 0 : MakeZRStatus(4, static_cast<std::uint32_t>(rc));
}

// --- Sources -------------------------------------------------------------------

std::uint32_t CZRStorageSQLITE::LoadSources(CSyslogSources& sources) {
  // Held from the clearing to the last row, so that with locking on no other thread sees a
  // half-filled list. The lock is recursive, so Clear and Add can take it again.
  auto held = sources.Hold();
  sources.Clear();
  migrel::SqliteStatement statement;
  if (Prepare(commonDb.get(), "SELECT * FROM Sources;", statement) != SQLITE_OK) return 0;
  // Columns are read by position, so the table must have the order Id, IpHi, IpLo, IpStr, Name. An
  // error during stepping ends the loop like the end of the rows, and the sources read so far
  // stay.
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    SyslogSource source;
    source.Id = sqlite3_column_int64(statement.get(), 0);
    // Undoes the signed cast of SaveSource: a stored -1 is again a half with all bits set.
    source.IpHi = static_cast<std::uint64_t>(sqlite3_column_int64(statement.get(), 1));
    source.IpLo = static_cast<std::uint64_t>(sqlite3_column_int64(statement.get(), 2));
    source.IpStr = columnText(statement.get(), 3);
    source.Name = columnText(statement.get(), 4);
    // Add puts each source at the front, so the last row read ends up first in the list. It also
    // raises maxId, from which later new Ids are taken.
    sources.Add(source);
  }
  return 0;
}

// Writes the source under the Id it carries. New Ids come from CSyslogSources::Add, which writes
// them back into its argument, so a new source should pass through there first. OR REPLACE lets
// the same call update a stored source.
std::uint32_t CZRStorageSQLITE::SaveSource(const SyslogSource& source) {
  migrel::SqliteStatement statement;
  if (const int rc = Prepare(commonDb.get(),
                             "INSERT OR REPLACE INTO Sources (Id, IpHi, IpLo, IpStr, Name) "
                             "VALUES (?1, ?2, ?3, ?4, ?5);",
                             statement);
      rc != SQLITE_OK) {
    return MakeZRStatus(0, static_cast<std::uint32_t>(rc));
  }
  sqlite3_stmt* s = statement.get();
  sqlite3_bind_int64(s, 1, source.Id);
  sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(source.IpHi));
  sqlite3_bind_int64(s, 3, static_cast<std::int64_t>(source.IpLo));
  // Empty strings are stored as empty text, not NULL.
  sqlite3_bind_text64(s, 4, source.IpStr.c_str(), source.IpStr.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
  sqlite3_bind_text64(s, 5, source.Name.c_str(), source.Name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  const int rc = sqlite3_step(s);
  return rc == SQLITE_DONE ? 0 : MakeZRStatus(0, static_cast<std::uint32_t>(rc));
}

// Deletes the sources that no bank refers to: the Ids in use are gathered from all banks, and the
// rest of table Sources goes. With banks using 3 and 5 and a table of 3, 5 and 9, only 9 is
// deleted. `changed` is only ever set to true, so the caller must initialize it; the result is 0
// on every path.
std::uint32_t CZRStorageSQLITE::PurgeUnusedSources(CSyslogSources& sources, bool& changed) {
  auto held = sources.Hold();
  std::set<std::int32_t> used;
  for (int bank = 0; bank < kBankCount; ++bank) {
    std::vector<std::int32_t> ids;
    std::vector<std::int64_t> counts;
    // A bank whose Srcs cannot be read may refer to any source: then no
    // source is known to be unused.
    if (!ReadSourceCountsChecked(bank, ids, counts)) return 0;
    used.insert(ids.begin(), ids.end());
  }
  sqlite3* db = commonDb.get();
  migrel::SqliteStatement select;
  migrel::SqliteStatement remove;
  if (Prepare(db, "SELECT Id FROM Sources;", select) != SQLITE_OK ||
      Prepare(db, "DELETE FROM Sources WHERE Id = ?1;", remove) != SQLITE_OK) {
    return 0;
  }
  if (Exec(db, "BEGIN;") != SQLITE_OK) return 0;
  // The Ids are collected before anything is deleted, because SQLite does not define what a
  // running SELECT returns once rows of its table are removed.
  std::vector<std::int32_t> unused;
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    const std::int32_t id = sqlite3_column_int(select.get(), 0);
    if (used.count(id) == 0) unused.push_back(id);
  }
  sqlite3_reset(select.get());
  // Only Ids whose DELETE ran to its end are noted, so a source that could not be deleted stays in
  // the container as well.
  std::vector<std::int32_t> deleted;
  for (const std::int32_t id : unused) {
    sqlite3_reset(remove.get());
    sqlite3_bind_int(remove.get(), 1, id);
    if (sqlite3_step(remove.get()) == SQLITE_DONE) deleted.push_back(id);
  }
  sqlite3_reset(remove.get());
  // The container follows the file only once the deletions are committed.
  if (Exec(db, "COMMIT;") != SQLITE_OK) {
    // Some failures of COMMIT, such as a busy file, leave the transaction open, while others have
    // already rolled it back. Autocommit being off (0) shows that it is still open and has to be
    // ended here.
    if (sqlite3_get_autocommit(db) == 0) Exec(db, "ROLLBACK;");
    return 0;
  }
  // `changed` reports rows gone from the table, even if the container did not hold such an Id.
  for (const std::int32_t id : deleted) {
    sources.RemoveById(id);
    changed = true;
  }
  return 0;
}

// --- Messages ------------------------------------------------------------------

std::uint32_t CZRStorageSQLITE::InsertRow(sqlite3_stmt* statement, LegacyMessage& message,
                                          const std::string* aux) {
  if (statement == nullptr) return SQLITE_MISUSE;
  // The reference gives both the bank and the wished time, and is rewritten below with the time
  // really used. With ref 8003 (time 1000, bank 3) and times 1000 and 1001 taken, the row is
  // stored at 1002 and ref becomes 8019.
  const int bank = LegacyBankOf(message.ref);
  std::int64_t time = LegacyTimeOf(message.ref);
  sqlite3_reset(statement);
  // The bytes are bound without copying; the bindings are cleared below, before
  // the caller's buffers can go away.
  int rc = sqlite3_bind_int64(statement, 1, time);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, message.source);
  if (rc == SQLITE_OK) {
    // Empty data is stored as NULL.
    rc = message.data.empty() ? sqlite3_bind_null(statement, 3)
                              : sqlite3_bind_blob64(statement, 3, message.data.data(),
                                                    message.data.size(), SQLITE_STATIC);
  }
  // AddMessages passes a statement with three parameters. Binding a fourth there would fail with
  // SQLITE_RANGE and stop the insert.
  if (rc == SQLITE_OK && sqlite3_bind_parameter_count(statement) >= 4) {
    rc = (aux != nullptr && !aux->empty())
             ? sqlite3_bind_text64(statement, 4, aux->data(), aux->size(), SQLITE_STATIC,
                                   SQLITE_UTF8)
             : sqlite3_bind_null(statement, 4);
  }
  // A failed bind (a message too big for the engine) must not insert the row
  // with what an earlier message left bound.
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    // The bank already holds a message at this time: take the next free tick.
    constexpr std::int64_t kLastTime = std::numeric_limits<std::int64_t>::max() >> 3;
    // kLastTime is 2^60 - 1, the largest time a reference can hold. When the search reaches it,
    // the constraint error is returned.
    while (rc == SQLITE_CONSTRAINT && time < kLastTime) {
      // SQLite refuses to bind to a statement that has been stepped and not reset. The other
      // bindings survive the reset, so only the time is bound again.
      sqlite3_reset(statement);
      sqlite3_bind_int64(statement, 1, ++time);
      rc = sqlite3_step(statement);
    }
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  // Written on failure too, then with the last time tried. The caller must use this reference from
  // now on, as the old one may name another row.
  message.ref = LegacyRefOf(time, bank);
  if (rc != SQLITE_DONE) return static_cast<std::uint32_t>(rc);
  AdjustMessageCount(bank, 1);
  return 0;
}

// Adds one message inside a transaction that stays open between calls, one per bank. The rows are
// committed by CommitMessages, so a run of calls has to end with it.
std::uint32_t CZRStorageSQLITE::AddMessage(LegacyMessage* message, const std::string* aux) {
  if (message == nullptr) return kStatusInvalid;
  const int bank = LegacyBankOf(message->ref);
  // Three bits can hold 5, 6 and 7, which would index past the arrays.
  if (bank >= kBankCount) return kStatusBadBank;
  const auto i = static_cast<std::size_t>(bank);
  if (!txPending[i]) {
    BeginTransaction(bank);
    txPending[i] = true;
  }
  return InsertRow(insertAuxStmt[i].get(), *message, aux);
}

std::uint32_t CZRStorageSQLITE::CommitMessages() {
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto i = static_cast<std::size_t>(bank);
    // Only banks that AddMessage has written to since the last call are committed.
    if (!txPending[i]) continue;
    CommitTransaction(bank);
    txPending[i] = false;
  }
  return kStatusWrongState;
}

// Inserts a batch with one statement and one transaction per bank, both set up at the bank's first
// message: messages for banks 0, 2, 0 prepare two statements. The result is that of the last
// message handled, unless a commit fails, and kStatusWrongState when every message was skipped.
std::uint32_t CZRStorageSQLITE::AddMessages(const std::vector<LegacyMessage*>& messages) {
  std::array<migrel::SqliteStatement, kBankCount> insert;
  std::array<int, kBankCount> prepared{};  // result of the bank's prepare
  std::array<bool, kBankCount> begun{};
  std::uint32_t status = kStatusWrongState;
  for (LegacyMessage* message : messages) {
    // Skipped messages leave the status as it was.
    if (message == nullptr || message->source <= 0 || message->data.empty()) continue;
    const int bank = LegacyBankOf(message->ref);
    if (bank >= kBankCount) continue;
    const auto i = static_cast<std::size_t>(bank);
    // prepared starts as 0, which is SQLITE_OK, so this holds at the bank's first message. A
    // failed prepare is remembered and not tried again for the rest of the batch.
    if (!begun[i] && prepared[i] == SQLITE_OK) {
      prepared[i] = Prepare(Bank(bank), kInsertSql, insert[i]);
      if (prepared[i] == SQLITE_OK) {
        BeginTransaction(bank);
        begun[i] = true;
      }
    }
    status = prepared[i] != SQLITE_OK ? static_cast<std::uint32_t>(prepared[i])
                                      : InsertRow(insert[i].get(), *message, nullptr);
  }
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto i = static_cast<std::size_t>(bank);
    if (!begun[i]) continue;
    // Rows that are not committed are not stored: a failed COMMIT is the result.
    if (const std::uint32_t rc = CommitTransaction(bank); TransactionFailed(rc)) status = rc;
    insert[i].reset();
  }
  return status;
}

// Works bank by bank like AddMessages, but starts from 0, so an empty list, or one with only bad
// banks, is a success.
std::uint32_t CZRStorageSQLITE::DeleteMessages(const std::vector<std::int64_t>& refs) {
  std::array<migrel::SqliteStatement, kBankCount> remove;
  std::array<int, kBankCount> prepared{};
  std::array<bool, kBankCount> begun{};
  std::uint32_t status = 0;
  for (const std::int64_t ref : refs) {
    const int bank = LegacyBankOf(ref);
    if (bank >= kBankCount) continue;
    const auto i = static_cast<std::size_t>(bank);
    if (!begun[i] && prepared[i] == SQLITE_OK) {
      prepared[i] = Prepare(Bank(bank), kDeleteSql, remove[i]);
      if (prepared[i] == SQLITE_OK) {
        BeginTransaction(bank);
        begun[i] = true;
      }
    }
    if (prepared[i] != SQLITE_OK) {
      status = static_cast<std::uint32_t>(prepared[i]);
      continue;
    }
    sqlite3_stmt* statement = remove[i].get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, LegacyTimeOf(ref));
    // The change count read below belongs to the connection's latest statement, so nothing else
    // may run on this bank in between.
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) {
      // Only a row that existed lowers the count.
      AdjustMessageCount(bank, -sqlite3_changes64(Bank(bank)));
      // A reference without a row also gets here: the DELETE finishes with no changes, and the
      // count stays.
      status = 0;
    } else {
      status = static_cast<std::uint32_t>(rc);
    }
  }
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto i = static_cast<std::size_t>(bank);
    if (!begun[i]) continue;
    if (const std::uint32_t rc = CommitTransaction(bank); TransactionFailed(rc)) {
      status = rc;
      // The count was already lowered row by row, but the rows were not deleted for good, so it is
      // taken anew.
      RefreshMessageCount(bank);
    }
    remove[i].reset();
  }
  return status;
}

// --- Maintenance -----------------------------------------------------------------

std::uint32_t CZRStorageSQLITE::Vacuum() {
  // Every file is tried even after a failure, and the first failure is the one reported. SQLite
  // refuses VACUUM inside a transaction, so CommitMessages must come before this when AddMessage
  // has left one open.
  int first = Exec(commonDb.get(), "VACUUM;");
  for (int bank = 0; bank < kBankCount; ++bank) {
    const int rc = Exec(Bank(bank), "VACUUM;");
    if (first == SQLITE_OK) first = rc;
  }
  return MakeZRStatus(0, static_cast<std::uint32_t>(first));
}

// Deletes by one cutoff per bank, given as a time and not as a reference. The bound is exclusive:
// a cutoff of 1000 deletes time 999 and keeps 1000. Entries beyond the last bank are ignored.
std::uint32_t CZRStorageSQLITE::DeleteOlderThan(const std::vector<std::int64_t>& cutoffs,
                                                std::stop_token /*stopEvent*/) {
  if (cutoffs.size() < static_cast<std::size_t>(kBankCount)) return kStatusInvalid;
  // SQLITE_DONE stands for success here, as it is what a finished step returns; the loop replaces
  // it only while no failure is held.
  int status = SQLITE_DONE;
  for (int bank = 0; bank < kBankCount; ++bank) {
    migrel::SqliteStatement statement;
    int rc = Prepare(Bank(bank), "DELETE FROM Syslog WHERE Tm < ?1;", statement);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(statement.get(), 1, cutoffs[static_cast<std::size_t>(bank)]);
      BeginTransaction(bank);
      rc = sqlite3_step(statement.get());
      // Let go before the commit, since SQLite cannot commit while a writing statement is still
      // running.
      statement.reset();
      // The transaction is ended even after a failed step. A commit error counts only if the step
      // succeeded, so the earlier cause is not hidden.
      if (const std::uint32_t committed = CommitTransaction(bank);
          rc == SQLITE_DONE && TransactionFailed(committed)) {
        rc = static_cast<int>(committed);
      }
      RefreshMessageCount(bank);
    }
    if (status == SQLITE_DONE) status = rc;  // the first failure is kept
  }
  return MakeZRStatus(0, static_cast<std::uint32_t>(status));
}

}  // namespace migrel
