#include "conversion/destination/destination_rewind.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/sqlite_statement.h"
#include "text/utf8.h"
#include "writer/data_file_format.h"
#include "writer/storage_layout.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// The largest key, the rows and the Stats total of a file.
struct FileRows {
  bool any = false;
  std::int64_t maxKey = 0;
  std::int64_t minKey = 0;
};

int readRows(sqlite3* db, FileRows& rows) {
  // A file whose creation was cut short may lack its tables: it holds no row.
  SqliteStatement table =
      tryPrepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='Syslogs';");
  if (!table) return sqlite3_errcode(db);
  const int found = stepWithRetry(table.get());
  if (found == SQLITE_DONE) return SQLITE_OK;
  if (found != SQLITE_ROW) return found;
  SqliteStatement stmt = tryPrepareStatement(db, "SELECT min(Tm), max(Tm) FROM Syslogs;");
  if (!stmt) return sqlite3_errcode(db);
  const int rc = stepWithRetry(stmt.get());
  if (rc != SQLITE_ROW) return rc;
  rows.any = sqlite3_column_type(stmt.get(), 1) != SQLITE_NULL;
  rows.minKey = sqlite3_column_int64(stmt.get(), 0);
  rows.maxKey = sqlite3_column_int64(stmt.get(), 1);
  return SQLITE_OK;
}

// The file's per-severity totals (Stats keys 0..7).
int readStatsTotal(sqlite3* db, std::int64_t& total) {
  SqliteStatement stmt = tryPrepareStatement(db, "SELECT total(Count) FROM Stats WHERE N < 8;");
  if (!stmt) return sqlite3_errcode(db);
  const int rc = stepWithRetry(stmt.get());
  if (rc != SQLITE_ROW) return rc;
  total = sqlite3_column_int64(stmt.get(), 0);
  return SQLITE_OK;
}

// "ok", or the first line quick_check found.
std::string quickCheck(sqlite3* db) {
  SqliteStatement stmt = tryPrepareStatement(db, "PRAGMA quick_check(1);");
  if (!stmt) return sqliteErrorText(sqlite3_errcode(db));
  const int rc = stepWithRetry(stmt.get());
  if (rc != SQLITE_ROW) return sqliteErrorText(rc);
  return columnText(stmt.get(), 0);
}

// Deletes the rows above `lastKey` and counts Stats again, in one transaction.
int cutRows(sqlite3* db, std::int64_t lastKey) {
  int rc = execWithRetry(db, "BEGIN;");
  if (rc == SQLITE_OK) {
    SqliteStatement stmt = tryPrepareStatement(db, "DELETE FROM Syslogs WHERE Tm > ?1;");
    rc = stmt ? SQLITE_OK : sqlite3_errcode(db);
    if (stmt) {
      sqlite3_bind_int64(stmt.get(), 1, lastKey);
      rc = stepWithRetry(stmt.get());
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  for (const char* sql :
       {"DELETE FROM Stats;",
        "INSERT INTO Stats(N,Count) SELECT Orig*8+Sev, count(*) FROM Syslogs GROUP BY Orig*8+Sev;",
        "INSERT INTO Stats(N,Count) SELECT Sev, count(*) FROM Syslogs GROUP BY Sev;", "COMMIT;"}) {
    if (rc != SQLITE_OK) break;
    rc = execWithRetry(db, sql);
  }
  if (rc != SQLITE_OK && sqlite3_get_autocommit(db) == 0) execWithRetry(db, "ROLLBACK;");
  return rc;
}

}  // namespace

RewindOutcome rewindDataFiles(const fs::path& storage, const date::time_zone& zone,
                              std::int64_t lastKey, FileSystem& files) {
  RewindOutcome outcome;
  std::error_code listing;
  for (const StorageFileInfo& info : scanStorageFiles(zone, storage, &listing)) {
    const std::string name = toUtf8(info.path);
    int rc = SQLITE_OK;
    SqliteDatabase db =
        SqliteDatabase::openFile(info.path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, rc);
    auto failed = [&](const std::string& why) {
      outcome.problem = fmt::format("{}: {}", name, why);
      return outcome;
    };
    if (rc != SQLITE_OK) return failed(sqliteErrorText(rc));
    // As the writer holds it: no "-shm" file, and every copy of the log into
    // the file ordered on disk.
    applyDataFilePragmas(db.get(), DataFileAccess::kBulkSynced);
    FileRows rows;
    if ((rc = readRows(db.get(), rows)) != SQLITE_OK) return failed(sqliteErrorText(rc));
    const bool written = rows.any && rows.maxKey > lastKey;
    const bool unfinished = lacksDataFileIndexes(db.get());
    if (written || unfinished || !rows.any) {
      if (const std::string check = quickCheck(db.get()); check != "ok") {
        return failed("damaged (" + check + ")");
      }
    }
    if (!rows.any || rows.minKey > lastKey) {
      // Every row of it came after the checkpoint (or none came at all).
      db.reset();
      std::error_code removed;
      if (!deleteDataFile(info.path, removed, files)) return failed(removed.message());
      ++outcome.filesRemoved;
      continue;
    }
    if (written && (rc = cutRows(db.get(), lastKey)) != SQLITE_OK) {
      return failed(sqliteErrorText(rc));
    }
    if (written || unfinished) {
      if ((rc = createMissingDataFileIndexes(db.get())) != SQLITE_OK) {
        return failed(sqliteErrorText(rc));
      }
      rc = sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr);
      if (rc != SQLITE_OK) return failed(sqliteErrorText(rc));
      ++outcome.filesCut;
    }
    std::int64_t total = 0;
    if ((rc = readStatsTotal(db.get(), total)) != SQLITE_OK) return failed(sqliteErrorText(rc));
    outcome.messages += total;
  }
  if (listing) {
    outcome.problem = fmt::format("{}: {}", toUtf8(storage), listing.message());
  }
  return outcome;
}

}  // namespace migrel
