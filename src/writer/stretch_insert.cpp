#include "writer/stretch_insert.h"

#include <string>

#include "sqlite/sqlite_retry.h"

namespace migrel {

bool StretchInsert::prepare(sqlite3* db) {
  statement_.reset();
  // A table of the file by the same name would be found before the
  // connection's own (eponymous) one.
  if (sqlite3_table_column_metadata(db, "main", kStretchRowsTable, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr) == SQLITE_OK) {
    return false;
  }
  if (registerStretchRowsTable(db, &rows_) != SQLITE_OK) return false;
  const std::string sql = std::string("INSERT INTO Syslogs (Tm, Sev, Fac, Orig, Frm, Msg) ") +
                          "SELECT Tm, Sev, Fac, Orig, Frm, Msg FROM " + kStretchRowsTable + ";";
  sqlite3_stmt* stmt = nullptr;
  retryWhileBusy([&] {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  });
  statement_.reset(stmt);
  return prepared();
}

int StretchInsert::insert(std::span<const SyslogMessage> messages, KeySequence& keys) {
  const KeySequence before = keys;
  rows_.keys.clear();
  for (const SyslogMessage& message : messages) rows_.keys.push_back(keys.next(message.time));
  rows_.messages = messages;
  sqlite3_stmt* stmt = statement_.get();
  const int rc = stepWithRetry(stmt);
  sqlite3_reset(stmt);
  rows_.messages = {};
  if (rc != SQLITE_DONE) keys = before;
  return rc;
}

}  // namespace migrel
