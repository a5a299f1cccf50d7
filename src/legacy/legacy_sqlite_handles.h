// Owners of the SQLite handles of the 5.x storage: a statement is finalized
// and a connection closed (deferred, sqlite3_close_v2) when its owner goes.
#pragma once

#include <sqlite3.h>

#include <memory>

struct LegacyStatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using LegacyStatement = std::unique_ptr<sqlite3_stmt, LegacyStatementFinalizer>;

struct LegacyConnectionCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using LegacyConnection = std::unique_ptr<sqlite3, LegacyConnectionCloser>;
