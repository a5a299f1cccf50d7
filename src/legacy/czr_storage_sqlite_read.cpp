// CZRStorageSQLITE: the read operations (merged time-range query, reads by
// reference, counts and the newest time).
#include <fmt/format.h>

#include <limits>

#include "legacy/czr_storage_sqlite.h"
#include "legacy/legacy_sqlite_util.h"
#include "legacy/source_filter.h"

using legacy_detail::Prepare;

namespace {

bool ValidBank(int bank) {
  return bank >= 0 && bank < CZRStorage::kBankCount;
}

// A record from the current row of a "SELECT *" on Syslog (column 1 = Src,
// column 2 = Msg), its bytes cut to `maxBytes` (unsigned; 0 = no limit).
std::unique_ptr<LegacyMessage> ReadRow(sqlite3_stmt* statement, std::int64_t time, int bank,
                                       std::int32_t maxBytes) {
  auto message = std::make_unique<LegacyMessage>();
  message->ref = LegacyRefOf(time, bank);
  message->source = sqlite3_column_int(statement, 1);
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 2));
  auto size = static_cast<std::uint32_t>(sqlite3_column_bytes(statement, 2));
  const auto limit = static_cast<std::uint32_t>(maxBytes);
  if (limit != 0 && size > limit) size = limit;
  if (bytes != nullptr && size != 0) message->data.assign(bytes, bytes + size);
  return message;
}

}  // namespace

std::uint32_t CZRStorageSQLITE::ReadMessages(const std::uint32_t* count, std::uint32_t bankMask,
                                             std::int32_t maxBytes, bool /*withAux*/,
                                             const std::vector<std::int32_t>& filter,
                                             std::int64_t from, std::int64_t* to,
                                             LegacyMessageBatch* out,
                                             std::vector<std::int32_t>* perBank) {
  if (count == nullptr || to == nullptr) return kStatusInvalid;
  if (out != nullptr && out->size() >= *count) return 0;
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
  std::string sql =
      fmt::format("SELECT {} FROM Syslog WHERE Tm BETWEEN ?1 AND ?2", out != nullptr ? "*" : "Tm");
  AppendSourceFilter(sql, filter);
  sql += " ORDER BY Tm ASC;";
  std::array<syslog::SqliteStatement, kBankCount> cursor;
  std::array<std::int64_t, kBankCount> head{};
  auto advance = [&](int bank) {
    const auto i = static_cast<std::size_t>(bank);
    const int rc = sqlite3_step(cursor[i].get());
    if (rc == SQLITE_ROW) {
      head[i] = sqlite3_column_int64(cursor[i].get(), 0);
      return;
    }
    if (rc != SQLITE_DONE) noteFailure(2, rc);
    cursor[i].reset();
  };
  for (int bank = 0; bank < kBankCount; ++bank) {
    if ((bankMask & (1u << bank)) == 0) continue;
    const auto i = static_cast<std::size_t>(bank);
    if (const int rc = Prepare(Bank(bank), sql, cursor[i]); rc != SQLITE_OK) {
      // A bank without table Syslog simply has no messages (generic error 1);
      // anything else means its file refused the query.
      if (rc != SQLITE_ERROR) noteFailure(1, rc);
      cursor[i].reset();
      continue;
    }
    sqlite3_bind_int64(cursor[i].get(), 1, from);
    sqlite3_bind_int64(cursor[i].get(), 2, toOnEntry);
    advance(bank);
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
        if (cursor[i] && (chosen < 0 || head[i] < head[static_cast<std::size_t>(chosen)])) {
          chosen = bank;
        }
      }
    } else {
      // Past the limit only the rest of the last time value: highest bank first.
      for (int bank = kBankCount - 1; bank >= 0; --bank) {
        const auto i = static_cast<std::size_t>(bank);
        if (cursor[i] && head[i] == last) {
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
    if (out != nullptr) out->push_back(ReadRow(cursor[i].get(), last, chosen, maxBytes));
    if (perBank != nullptr) ++(*perBank)[i];
    if (taken < *count) {
      advance(chosen);
    } else {
      cursor[i].reset();
      limitReached = true;
    }
  }
  if (last != toOnEntry && last != std::numeric_limits<std::int64_t>::min()) *to = last - 1;
  return status;
}

std::uint32_t CZRStorageSQLITE::GetMessages(const std::vector<std::int64_t>& refs,
                                            std::int32_t maxBytes, bool /*withAux*/,
                                            LegacyMessageBatch* out) {
  if (out == nullptr) return kStatusInvalid;
  std::array<syslog::SqliteStatement, kBankCount> query;
  std::array<bool, kBankCount> tried{};
  for (const std::int64_t ref : refs) {
    const int bank = LegacyBankOf(ref);
    if (!ValidBank(bank)) continue;
    const auto i = static_cast<std::size_t>(bank);
    if (!tried[i]) {
      tried[i] = true;
      Prepare(Bank(bank), "SELECT * FROM Syslog WHERE Tm = ?1;", query[i]);
    }
    sqlite3_stmt* statement = query[i].get();
    if (statement == nullptr) continue;
    sqlite3_reset(statement);
    const std::int64_t time = LegacyTimeOf(ref);
    sqlite3_bind_int64(statement, 1, time);
    if (sqlite3_step(statement) == SQLITE_ROW)
      out->push_back(ReadRow(statement, time, bank, maxBytes));
  }
  return 0;
}

std::int64_t CZRStorageSQLITE::NewestTime(int bank) {
  if (!ValidBank(bank)) return -1;
  syslog::SqliteStatement statement;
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
  syslog::SqliteStatement statement;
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
  syslog::SqliteStatement statement;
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
