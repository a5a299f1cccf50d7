#include "sqlite/sqlite_retry.h"

#include <spdlog/spdlog.h>

#include "sqlite/sqlite_error.h"

namespace migrel {
namespace {

int prepareOnce(sqlite3* db, const std::string& sql, SqliteStatement& out) {
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  // Each attempt replaces the previous result; a failed prepare yields null, which leaves `out`
  // empty.
  out.reset(stmt);
  return rc;
}

SqliteStatement prepareWithRetry(sqlite3* db, const std::string& sql, int& rc) {
  SqliteStatement stmt;
  rc = retryWhileBusy([&] { return prepareOnce(db, sql, stmt); });
  return stmt;
}

}  // namespace

int execWithRetry(sqlite3* db, const char* sql) {
  return retryWhileBusy([&] {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // Freed inside the lambda because each attempt may allocate its own text; freeing null is
    // harmless.
    sqlite3_free(error);
    return rc;
  });
}

SqliteStatement prepareStatement(sqlite3* db, const std::string& sql) {
  int rc = SQLITE_OK;
  SqliteStatement stmt = prepareWithRetry(db, sql, rc);
  // SQL holding only blanks or a comment prepares with SQLITE_OK but no statement, so the handle
  // is tested too; the exception then carries code 0.
  if (rc != SQLITE_OK || !stmt) {
    throw SqliteError("Failed to prepare statement: " + sql, rc);
  }
  return stmt;
}

SqliteStatement tryPrepareStatement(sqlite3* db, const std::string& sql) {
  int rc = SQLITE_OK;
  // The result code is dropped, so callers can tell failure only by the empty handle.
  return prepareWithRetry(db, sql, rc);
}

int stepWithRetry(sqlite3_stmt* stmt) {
  return retryWhileBusy([&] { return sqlite3_step(stmt); });
}

int execLoggingFailure(sqlite3* db, const char* sql, spdlog::level::level_enum level,
                       const char* failureFormat) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    spdlog::log(level, fmt::runtime(failureFormat), rc, error != nullptr ? error : "");
  }
  // Released only after logging, which still reads the text.
  sqlite3_free(error);
  return rc;
}

int applyIndexPragmas(sqlite3* db) {
  if (int rc = execLoggingFailure(db, "PRAGMA journal_mode=TRUNCATE;", spdlog::level::err,
                                  "Failed to swith to TRUNCATE mode, err={}, {}")) {
    return rc;
  }
  return execLoggingFailure(db, "PRAGMA synchronous=EXTRA;", spdlog::level::err,
                            "Failed to set EXTRA synchronous mode, err={}, {}");
}

}  // namespace migrel
