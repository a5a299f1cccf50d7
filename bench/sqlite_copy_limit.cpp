// sqlite-copy-limit: the least SQLite work a conversion of a 5.x storage has
// to do, as a yardstick for `migrel convert`. It opens the five banks, merges
// their rows by Tm (lowest bank first on equal times) and inserts them into
// one data file with the data-file schema and pragmas, in one transaction.
// No time zones, no day folders, no Stats counts, no index, no PRI parsing.
//
//   sqlite-copy-limit LEGACY-FOLDER OUTPUT-FILE
//
// Prints the number of rows copied. Exit 1 on any SQLite failure.
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_statement.h"
#include "writer/data_file_format.h"

namespace migrel {

namespace {

using migrel::SqliteDatabase;
using migrel::SqliteStatement;

constexpr std::array<const char*, 5> kBanks = {"errors.bank", "warnings.bank", "notices.bank",
                                               "info.bank", "debug.bank"};
constexpr std::int64_t kLegacyEpochOffsetUs = 11644473600000000;

// One bank's rows in time order, with the current row as its head.
struct BankCursor {
  SqliteDatabase db;
  SqliteStatement rows;
  bool live = false;

  void step() { live = sqlite3_step(rows.get()) == SQLITE_ROW; }
  std::int64_t time() const { return sqlite3_column_int64(rows.get(), 0); }
};

bool fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite-copy-limit: %s: %s\n", what, sqlite3_errmsg(db));
  return false;
}

bool openBank(const std::string& path, BankCursor& bank) {
  int rc = SQLITE_OK;
  bank.db = SqliteDatabase::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, rc);
  if (rc != SQLITE_OK) return fail(bank.db.get(), path.c_str());
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(bank.db.get(), "SELECT Tm, Src, Msg FROM Syslog ORDER BY Tm;", -1, &stmt,
                          nullptr);
  bank.rows.reset(stmt);
  if (rc != SQLITE_OK) return fail(bank.db.get(), path.c_str());
  bank.step();
  return true;
}

bool createOutput(const std::string& path, SqliteDatabase& out) {
  int rc = SQLITE_OK;
  out = SqliteDatabase::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             rc);
  if (rc != SQLITE_OK) return fail(out.get(), path.c_str());
  migrel::applyDataFilePragmas(out.get());
  // The page cache the writer gives a data file it fills.
  sqlite3_exec(out.get(), "PRAGMA cache_size=-16384;", nullptr, nullptr, nullptr);
  for (const char* sql : migrel::kDataFileSchema) {
    if (sqlite3_exec(out.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return fail(out.get(), sql);
    }
  }
  return true;
}

// Index of the bank with the smallest head time, lowest index on ties; -1 when
// every bank is exhausted.
int nextBank(const std::array<BankCursor, 5>& banks) {
  int best = -1;
  for (int i = 0; i < 5; ++i) {
    if (banks[i].live && (best < 0 || banks[i].time() < banks[best].time())) best = i;
  }
  return best;
}

// Copies every row; keys are made unique the way the writer makes them: a
// time at or below the last key handed out takes the next one.
bool copyRows(std::array<BankCursor, 5>& banks, sqlite3* out, std::int64_t& copied) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(out, migrel::kInsertSyslogSql, -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    return fail(out, "prepare insert");
  }
  SqliteStatement insert(stmt);
  std::int64_t lastKey = INT64_MIN;
  for (int b = nextBank(banks); b >= 0; b = nextBank(banks)) {
    sqlite3_stmt* row = banks[b].rows.get();
    std::int64_t key = banks[b].time() / 10 - kLegacyEpochOffsetUs;
    key = key <= lastKey ? lastKey + 1 : key;
    lastKey = key;
    sqlite3_bind_int64(stmt, 1, key);
    sqlite3_bind_int(stmt, 2, b);
    sqlite3_bind_int(stmt, 3, 16);
    sqlite3_bind_int(stmt, 4, sqlite3_column_int(row, 1));
    sqlite3_bind_text(stmt, 5, "", 0, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 6, static_cast<const char*>(sqlite3_column_blob(row, 2)),
                      sqlite3_column_bytes(row, 2), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) return fail(out, "insert");
    sqlite3_reset(stmt);
    ++copied;
    banks[b].step();
  }
  return true;
}

}  // namespace

// The program, inside the project's namespace; main() only calls it.
int Main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sqlite-copy-limit LEGACY-FOLDER OUTPUT-FILE\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  std::array<BankCursor, 5> banks;
  for (std::size_t i = 0; i < kBanks.size(); ++i) {
    if (!openBank(folder + kBanks[i], banks[i])) return 1;
  }
  SqliteDatabase out;
  if (!createOutput(argv[2], out)) return 1;
  if (sqlite3_exec(out.get(), "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail(out.get(), "BEGIN");
    return 1;
  }
  std::int64_t copied = 0;
  if (!copyRows(banks, out.get(), copied)) return 1;
  if (sqlite3_exec(out.get(), "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail(out.get(), "COMMIT");
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(copied));
  return 0;
}

}  // namespace migrel

int main(int argc, char** argv) {
  return migrel::Main(argc, argv);
}
