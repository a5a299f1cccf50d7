// CZRStorageSQLITE: the read operations (merged time-range query, reads by
// reference, counts and the newest time).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

#include "legacy/czr_storage_sqlite.h"
#include "legacy/legacy_sqlite_util.h"
#include "legacy/message_blob.h"
#include "legacy/source_filter.h"

namespace migrel {

using legacy_detail::Prepare;

namespace {

bool ValidBank(int bank) {
  return bank >= 0 && bank < CZRStorage::kBankCount;
}

// The columns the reads select from Syslog: Tm, Src, and Msg when the engine
// can hand it out cheaply: a BLOB of at most 100,000 bytes, a number, or an
// empty BLOB for NULL; otherwise (a longer BLOB, a text) NULL. typeof() and
// length() of a BLOB read only the row's header, so the engine never loads a
// longer value (nor Aux) into memory: ReadRow copies it from the file's pages.
// (length() of a text would load it whole to count its characters.)
constexpr const char* kRowColumns =
    "Tm, Src, CASE typeof(Msg) WHEN 'blob' THEN iif(length(Msg) <= 100000, Msg, NULL) "
    "WHEN 'null' THEN x'' WHEN 'text' THEN NULL ELSE Msg END";

// A record from the current row of a statement selecting kRowColumns, its
// bytes cut to `maxBytes` (unsigned; 0 = no limit). A value that column 2
// does not carry is read through `blob` on the bank's connection `db`.
std::unique_ptr<LegacyMessage> ReadRow(sqlite3* db, legacy_detail::MessageBlob& blob,
                                       sqlite3_stmt* statement, std::int64_t time, int bank,
                                       std::int32_t maxBytes) {
  auto message = std::make_unique<LegacyMessage>();
  message->ref = LegacyRefOf(time, bank);
  message->time = time;
  message->source = sqlite3_column_int64(statement, 1);
  const auto limit = static_cast<std::uint32_t>(maxBytes);
  if (sqlite3_column_type(statement, 2) != SQLITE_NULL) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 2));
    auto size = static_cast<std::uint32_t>(sqlite3_column_bytes(statement, 2));
    message->size = size;
    if (limit != 0 && size > limit) size = limit;
    if (bytes != nullptr && size != 0) message->data.assign(bytes, bytes + size);
    return message;
  }
  if (legacy_detail::AppendMsgBytes(db, blob, time, limit, message->data, message->size) !=
      SQLITE_OK) {
    message->data.clear();
    message->damaged = true;
  }
  return message;
}

// Where a range read goes on after a step failed at time `key`.
struct ResumePoint {
  bool clean = false;  // the failure did not come back: read on from `key`
  bool found = false;  // rows after the damage can be reached from `at`
  std::int64_t at = 0;
};

// Finds the smallest time in key..to from which `seekWorks` (a fresh seek of
// the bank's range query) succeeds. A damaged page makes every seek into its
// key range fail and every seek past it succeed, so the search gallops
// forward from `key` and then halves the last stride: about 2 * 64 seeks at
// most.
template <typename SeekWorks>
ResumePoint FindResumePoint(SeekWorks seekWorks, std::int64_t key, std::int64_t to) {
  ResumePoint point;
  if (seekWorks(key)) {
    point.clean = point.found = true;
    point.at = key;
    return point;
  }
  // Unsigned distances: to - bad never overflows while bad <= to.
  auto distance = [](std::int64_t a, std::int64_t b) {
    return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  };
  auto plus = [](std::int64_t a, std::uint64_t d) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + d);
  };
  std::int64_t bad = key;
  std::uint64_t stride = 1;
  while (bad < to) {
    const std::int64_t probe = distance(bad, to) <= stride ? to : plus(bad, stride);
    if (seekWorks(probe)) {
      point.found = true;
      point.at = probe;
      break;
    }
    bad = probe;
    if (stride < (std::uint64_t{1} << 62)) stride *= 2;
  }
  if (!point.found) return point;
  while (distance(bad, point.at) > 1) {
    const std::int64_t middle = plus(bad, distance(bad, point.at) / 2);
    if (seekWorks(middle)) {
      point.at = middle;
    } else {
      bad = middle;
    }
  }
  return point;
}

}  // namespace

void CZRStorageSQLITE::NoteReadDamage(const LegacyReadDamage& damage) {
  std::lock_guard<std::mutex> guard(damageLock);
  // Reads that pass one stretch again may start inside it; the place where
  // the bank can be read again tells stretches apart.
  for (const LegacyReadDamage& known : readDamage) {
    if (known.bank == damage.bank && known.resumed == damage.resumed &&
        (!damage.resumed || known.resumedAt == damage.resumedAt)) {
      return;
    }
  }
  readDamage.push_back(damage);
}

std::vector<LegacyReadDamage> CZRStorageSQLITE::TakeReadDamage() {
  std::lock_guard<std::mutex> guard(damageLock);
  std::vector<LegacyReadDamage> fresh(
      readDamage.begin() + static_cast<std::ptrdiff_t>(readDamageTaken), readDamage.end());
  readDamageTaken = readDamage.size();
  return fresh;
}

std::uint32_t CZRStorageSQLITE::ReadMessages(const std::uint32_t* count, std::uint32_t bankMask,
                                             std::int32_t maxBytes, bool /*withAux*/,
                                             const std::vector<std::int32_t>& filter,
                                             std::int64_t from, std::int64_t* to,
                                             LegacyMessageBatch* out,
                                             std::vector<std::int32_t>* perBank) {
  if (count == nullptr || to == nullptr) return kStatusInvalid;
  if (out != nullptr && out->size() >= *count) return 0;
  // The banks' read transactions begin with their first steps and end when
  // their statements are reset and their long values' handles closed, all
  // inside ReadMerged. While the read waits for the server's lock on one
  // bank, the server is at work on that bank, not waiting for the others:
  // the time the read holds the banks is its own work, its waits left out.
  const auto waitedBefore = WaitedForLocks();
  const auto began = std::chrono::steady_clock::now();
  const std::uint32_t status =
      ReadMerged(count, bankMask, maxBytes, filter, from, to, out, perBank);
  NoteRead(std::chrono::steady_clock::now() - began - (WaitedForLocks() - waitedBefore));
  return status;
}

std::uint32_t CZRStorageSQLITE::ReadMerged(const std::uint32_t* count, std::uint32_t bankMask,
                                           std::int32_t maxBytes,
                                           const std::vector<std::int32_t>& filter,
                                           std::int64_t from, std::int64_t* to,
                                           LegacyMessageBatch* out,
                                           std::vector<std::int32_t>* perBank) {
  if (perBank != nullptr && perBank->size() < static_cast<std::size_t>(kBankCount)) {
    perBank->resize(kBankCount, 0);
  }
  const std::int64_t toOnEntry = *to;
  std::uint32_t status = 0;
  auto noteFailure = [&status](std::uint32_t phase, int rc) {
    if (status == 0) status = MakeZRStatus(phase, static_cast<std::uint32_t>(rc));
  };

  // One range query per selected bank; a bank takes part while its cursor
  // holds a row, whose time is the bank's head time.
  std::string sql = fmt::format("SELECT {} FROM Syslog WHERE Tm BETWEEN ?1 AND ?2",
                                out != nullptr ? kRowColumns : "Tm");
  AppendSourceFilter(sql, filter);
  sql += " ORDER BY Tm ASC;";
  std::array<migrel::SqliteStatement, kBankCount> cursor;
  std::array<legacy_detail::MessageBlob, kBankCount> blob;  // long values, per bank
  // A bank takes part while it is live; its statement stays prepared for the
  // next read (see ReadStatementCache).
  std::array<bool, kBankCount> live{};
  std::array<std::int64_t, kBankCount> head{};
  const LiveReadView view = liveView();
  // Positions bank i's cursor at its first row from time `key` on.
  auto seek = [&](std::size_t i, std::int64_t key) {
    sqlite3_stmt* statement = cursor[i].get();
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, key);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) head[i] = sqlite3_column_int64(statement, 0);
    return rc;
  };
  // A step of bank i failed at or after time `key`: continue with the bank's
  // first row that can be reached.
  auto stepAround = [&](int bank, std::int64_t key, int failure) {
    const auto i = static_cast<std::size_t>(bank);
    if (failure == SQLITE_BUSY || failure == SQLITE_LOCKED) {
      // A lock that another connection kept past the wait is no damage, and
      // every seek around it would wait again: the read of the bank fails.
      noteFailure(1, failure);
      live[i] = false;
      return;
    }
    const ResumePoint resume = FindResumePoint(
        [&](std::int64_t probe) {
          const int rc = seek(i, probe);
          return rc == SQLITE_ROW || rc == SQLITE_DONE;
        },
        key, toOnEntry);
    // The first seek that works may lie past the bank's last row: only a row
    // found there resumes the read, and its time ends the stretch.
    const bool resumed = resume.found && seek(i, resume.at) == SQLITE_ROW;
    if (!resume.clean) {
      NoteReadDamage({bank, key, resumed ? head[i] : 0, resumed, failure});
    }
    if (!resumed) live[i] = false;
  };
  auto advance = [&](int bank) {
    const auto i = static_cast<std::size_t>(bank);
    const std::int64_t taken = head[i];
    const int rc = sqlite3_step(cursor[i].get());
    if (rc == SQLITE_ROW) {
      head[i] = sqlite3_column_int64(cursor[i].get(), 0);
      return;
    }
    if (rc != SQLITE_DONE && taken < toOnEntry) {
      stepAround(bank, taken + 1, rc);
    } else {
      live[i] = false;
    }
  };
  for (int bank = 0; bank < kBankCount; ++bank) {
    if ((bankMask & (1u << bank)) == 0) continue;
    const auto i = static_cast<std::size_t>(bank);
    cursor[i] = readStatements.take(bank, sql);
    if (!cursor[i]) {
      if (const int rc = Prepare(Bank(bank), sql, cursor[i]); rc != SQLITE_OK) {
        // A bank without table Syslog simply has no messages (generic error 1);
        // anything else means its file refused the query.
        if (rc != SQLITE_ERROR) noteFailure(1, rc);
        cursor[i].reset();
        continue;
      }
    }
    live[i] = true;
    // Read live, a bank ends at its view's last time: the rows that arrive
    // later are not part of the set the counters counted.
    sqlite3_bind_int64(cursor[i].get(), 2,
                       view.live ? std::min(toOnEntry, view.lastTime[i]) : toOnEntry);
  }
  // The first seek of each bank takes its read lock, which the bank keeps
  // until its statement is reset at the end of the read.
  std::array<int, kBankCount> sought{};
  if (view.live) {
    SeekWithoutHoldWait(
        live, sought, [&](std::size_t i) { return seek(i, from); },
        [&](std::size_t i) { sqlite3_reset(cursor[i].get()); });
  } else {
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (live[i]) sought[i] = seek(i, from);
    }
  }
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto i = static_cast<std::size_t>(bank);
    if (!live[i]) continue;
    if (sought[i] == SQLITE_DONE) {
      live[i] = false;
    } else if (sought[i] != SQLITE_ROW) {
      stepAround(bank, from, sought[i]);
    }
  }

  std::int64_t last = toOnEntry;
  std::uint32_t taken = 0;
  bool limitReached = false;
  for (;;) {
    int chosen = -1;
    if (!limitReached) {
      // Smallest head time; the lowest bank wins a tie.
      for (int bank = 0; bank < kBankCount; ++bank) {
        const auto i = static_cast<std::size_t>(bank);
        if (live[i] && (chosen < 0 || head[i] < head[static_cast<std::size_t>(chosen)])) {
          chosen = bank;
        }
      }
    } else {
      // Past the limit only the rest of the last time value: highest bank first.
      for (int bank = kBankCount - 1; bank >= 0; --bank) {
        const auto i = static_cast<std::size_t>(bank);
        if (live[i] && head[i] == last) {
          chosen = bank;
          break;
        }
      }
    }
    if (chosen < 0) {
      if (limitReached) break;
      limitReached = true;
      continue;
    }
    const auto i = static_cast<std::size_t>(chosen);
    ++taken;
    last = head[i];
    if (out != nullptr) {
      out->push_back(ReadRow(Bank(chosen), blob[i], cursor[i].get(), last, chosen, maxBytes));
    }
    if (perBank != nullptr) ++(*perBank)[i];
    if (taken < *count) {
      advance(chosen);
    } else {
      live[i] = false;
      limitReached = true;
    }
  }
  for (int bank = 0; bank < kBankCount; ++bank) {
    readStatements.giveBack(bank, sql, std::move(cursor[static_cast<std::size_t>(bank)]));
  }
  if (last != toOnEntry && last != std::numeric_limits<std::int64_t>::min()) *to = last - 1;
  return status;
}

void CZRStorageSQLITE::SeekWithoutHoldWait(const std::array<bool, kBankCount>& banks,
                                           std::array<int, kBankCount>& sought,
                                           const std::function<int(std::size_t)>& seek,
                                           const std::function<void(std::size_t)>& letGo) {
  // Past the wait's limit the banks are sought as a storage that is not
  // live seeks them: each seek waits for its lock, whatever is held.
  const auto deadline = std::chrono::steady_clock::now() + lockWait.limit;
  for (;;) {
    bool holding = false;
    std::size_t busy = banks.size();
    for (std::size_t i = 0; i < banks.size(); ++i) {
      if (!banks[i]) continue;
      auto& db = bankDb[i];
      const bool mayWait = !holding || std::chrono::steady_clock::now() >= deadline;
      db.allowWaiting(mayWait);
      sought[i] = seek(i);
      db.allowWaiting(true);
      if (sought[i] == SQLITE_BUSY && !mayWait) {
        busy = i;
        break;
      }
      // A bank with no row in range holds nothing: its statement is done.
      holding = holding || sought[i] == SQLITE_ROW;
    }
    if (busy == banks.size()) return;
    // The server holds bank `busy` and may be waiting for one this read
    // holds: let go of all, wait for that bank alone, and begin again.
    for (std::size_t i = 0; i < busy; ++i) {
      if (banks[i]) letGo(i);
    }
    seek(busy);
    letGo(busy);
  }
}

std::uint32_t CZRStorageSQLITE::GetMessages(const std::vector<std::int64_t>& refs,
                                            std::int32_t maxBytes, bool /*withAux*/,
                                            LegacyMessageBatch* out) {
  if (out == nullptr) return kStatusInvalid;
  std::array<migrel::SqliteStatement, kBankCount> query;
  std::array<legacy_detail::MessageBlob, kBankCount> blob;
  std::array<bool, kBankCount> tried{};
  for (const std::int64_t ref : refs) {
    const int bank = LegacyBankOf(ref);
    if (!ValidBank(bank)) continue;
    const auto i = static_cast<std::size_t>(bank);
    if (!tried[i]) {
      tried[i] = true;
      Prepare(Bank(bank), fmt::format("SELECT {} FROM Syslog WHERE Tm = ?1;", kRowColumns),
              query[i]);
    }
    sqlite3_stmt* statement = query[i].get();
    if (statement == nullptr) continue;
    sqlite3_reset(statement);
    const std::int64_t time = LegacyTimeOf(ref);
    sqlite3_bind_int64(statement, 1, time);
    if (sqlite3_step(statement) == SQLITE_ROW)
      out->push_back(ReadRow(Bank(bank), blob[i], statement, time, bank, maxBytes));
  }
  return 0;
}

std::uint32_t CZRStorageSQLITE::AppendMessageBytes(std::int64_t ref, std::string& out) {
  const int bank = LegacyBankOf(ref);
  if (!ValidBank(bank)) return kStatusInvalid;
  const auto waitedBefore = WaitedForLocks();
  const auto began = std::chrono::steady_clock::now();
  int rc = SQLITE_OK;
  {
    legacy_detail::MessageBlob blob;
    std::uint64_t size = 0;
    rc = legacy_detail::AppendMsgBytes(Bank(bank), blob, LegacyTimeOf(ref), 0, out, size);
  }
  NoteRead(std::chrono::steady_clock::now() - began - (WaitedForLocks() - waitedBefore));
  if (rc == SQLITE_DONE) return kStatusInvalid;
  return rc == SQLITE_OK ? 0 : MakeZRStatus(1, static_cast<std::uint32_t>(rc));
}

std::int64_t CZRStorageSQLITE::NewestTime(int bank) {
  if (!ValidBank(bank)) return -1;
  migrel::SqliteStatement statement;
  if (Prepare(Bank(bank), "SELECT Tm FROM Syslog ORDER BY Tm DESC;", statement) != SQLITE_OK ||
      sqlite3_step(statement.get()) != SQLITE_ROW) {
    return 0;
  }
  return sqlite3_column_int64(statement.get(), 0);
}

std::int64_t CZRStorageSQLITE::CountMessages(std::uint32_t bankMask) {
  std::int64_t sum = 0;
  for (int bank = 0; bank < kBankCount; ++bank) {
    if ((bankMask & (1u << bank)) == 0) continue;
    const auto i = static_cast<std::size_t>(bank);
    std::lock_guard<std::mutex> guard(countLock[i]);
    sum += messageCount[i];
  }
  return sum;
}

std::uint32_t CZRStorageSQLITE::ReadDayCounts(int bank, std::vector<std::int64_t>& out) {
  if (!ValidBank(bank)) return kStatusInvalid;
  migrel::SqliteStatement statement;
  if (Prepare(Bank(bank), "SELECT * FROM Stats;", statement) != SQLITE_OK) return 0;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    // (Day << 32) + Cnt, both signed 32-bit, in two's complement arithmetic.
    const auto day = static_cast<std::int64_t>(sqlite3_column_int(statement.get(), 0));
    const auto cnt = static_cast<std::int64_t>(sqlite3_column_int(statement.get(), 1));
    out.push_back(static_cast<std::int64_t>((static_cast<std::uint64_t>(day) << 32) +
                                            static_cast<std::uint64_t>(cnt)));
  }
  return 0;
}

bool CZRStorageSQLITE::ReadSourceCountsChecked(int bank, std::vector<std::int32_t>& ids,
                                               std::vector<std::int64_t>& counts) {
  migrel::SqliteStatement statement;
  if (Prepare(Bank(bank), "SELECT * FROM Srcs;", statement) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    ids.push_back(sqlite3_column_int(statement.get(), 0));
    counts.push_back(sqlite3_column_int64(statement.get(), 1));
  }
  return rc == SQLITE_DONE;
}

std::uint32_t CZRStorageSQLITE::ReadSourceCounts(int bank, std::vector<std::int32_t>& ids,
                                                 std::vector<std::int64_t>& counts) {
  if (!ValidBank(bank)) return kStatusInvalid;
  ReadSourceCountsChecked(bank, ids, counts);
  return 0;
}

}  // namespace migrel
