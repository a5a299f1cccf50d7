// Small helpers shared by the implementation files of CZRStorageSQLITE.
// Internal: not part of the library's interface.
#pragma once

#include <sqlite3.h>

#include <string>

#include "sqlite/sqlite_statement.h"

namespace migrel {

namespace legacy_detail {

// Prepares `sql` with the persistent-statement flag into `out` (reset first).
// Returns the engine's code; the misuse code 21 when there is no connection.
int Prepare(sqlite3* db, const char* sql, migrel::SqliteStatement& out);
inline int Prepare(sqlite3* db, const std::string& sql, migrel::SqliteStatement& out) {
  return Prepare(db, sql.c_str(), out);
}

// Runs `sql` (results dropped). The misuse code 21 when there is no connection.
int Exec(sqlite3* db, const char* sql);

}  // namespace legacy_detail

}  // namespace migrel
