/*
 * Wraps SQLite's prepare and execute calls so that a missing connection becomes an error code, and
 * a new statement is owned by the caller's object at once.
 */
#include "legacy/legacy_sqlite_util.h"

namespace migrel {

namespace legacy_detail {

int Prepare(sqlite3* db, const char* sql, migrel::SqliteStatement& out) {
  out.reset();
  if (db == nullptr) return SQLITE_MISUSE;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  out.reset(raw);
  // SQLite reports success for empty or comment-only text.
  if (rc == SQLITE_OK && raw == nullptr) return SQLITE_MISUSE;  // no statement in the text
  return rc;
}

int Exec(sqlite3* db, const char* sql) {
  if (db == nullptr) return SQLITE_MISUSE;
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace legacy_detail

}  // namespace migrel
