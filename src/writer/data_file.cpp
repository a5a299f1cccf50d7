#include "writer/data_file.h"

#include <spdlog/spdlog.h>

namespace syslog {
namespace {

int execPragma(sqlite3* db, const char* sql, const char* failureFormat) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    spdlog::warn(fmt::runtime(failureFormat), rc, error != nullptr ? error : "");
  }
  sqlite3_free(error);
  return rc;
}

}  // namespace

int applyDataFilePragmas(sqlite3* db) {
  if (int rc =
          execPragma(db, "PRAGMA journal_mode=WAL;", "Failed to swith to WAL mode, err={}, {}");
      rc != SQLITE_OK) {
    return rc;
  }
  execPragma(db, "PRAGMA synchronous=NORMAL;", "Failed to set NORMAL synchronous mode, err={}, {}");
  int persist = 1;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

}  // namespace syslog
