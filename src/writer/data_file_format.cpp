/*
 * Sets the journal and sync modes of a data-file connection, and finds and builds the indexes its
 * file lacks. Check and build share one probe of sqlite_master, so a file holding one index gets
 * just the other.
 */
#include "writer/data_file_format.h"

#include <spdlog/spdlog.h>

#include "sqlite/sqlite_retry.h"
#include "sqlite/sqlite_statement.h"

namespace migrel {

namespace {

bool hasIndex(sqlite3* db, const char* name) {
  SqliteStatement stmt =
      tryPrepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name=?1;");
  if (!stmt) return true;  // unknown: the file is taken as it is
  sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_STATIC);
  const int rc = stepWithRetry(stmt.get());
  // Only a clean end without a row means missing; an error counts as present, so it leads to no
  // CREATE INDEX.
  return rc != SQLITE_DONE;
}

}  // namespace

int applyDataFilePragmas(sqlite3* db, DataFileAccess access) {
  const bool bulk = access == DataFileAccess::kBulk;
  if (bulk) {
    // Must precede the WAL switch: SQLite does without shared memory only if locking is already
    // exclusive at the first WAL access.
    execLoggingFailure(db, "PRAGMA locking_mode=EXCLUSIVE;", spdlog::level::warn,
                       "Failed to set EXCLUSIVE locking mode, err={}, {}");
    execLoggingFailure(db, "PRAGMA synchronous=OFF;", spdlog::level::warn,
                       "Failed to set OFF synchronous mode, err={}, {}");
  }
  if (int rc = execLoggingFailure(db, "PRAGMA journal_mode=WAL;", spdlog::level::warn,
                                  "Failed to swith to WAL mode, err={}, {}");
      rc != SQLITE_OK) {
    return rc;
  }
  if (!bulk) {
    execLoggingFailure(db, "PRAGMA synchronous=NORMAL;", spdlog::level::warn,
                       "Failed to set NORMAL synchronous mode, err={}, {}");
  }
  int persist = 1;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

int createMissingDataFileIndexes(sqlite3* db) {
  int rc = execWithRetry(db, "BEGIN;");
  for (std::size_t i = 0; rc == SQLITE_OK && i < kDataFileIndexes.size(); ++i) {
    if (!hasIndex(db, kDataFileIndexNames[i])) rc = execWithRetry(db, kDataFileIndexes[i]);
  }
  if (rc == SQLITE_OK) rc = execWithRetry(db, "COMMIT;");
  // Autocommit is already back on if BEGIN failed or SQLite rolled back itself, leaving nothing to
  // undo. The ROLLBACK result is dropped so that rc keeps the first error.
  if (rc != SQLITE_OK && sqlite3_get_autocommit(db) == 0) execWithRetry(db, "ROLLBACK;");
  return rc;
}

bool lacksDataFileIndexes(sqlite3* db) {
  for (const char* name : kDataFileIndexNames) {
    if (!hasIndex(db, name)) return true;
  }
  return false;
}

}  // namespace migrel
