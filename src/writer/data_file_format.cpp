#include "writer/data_file_format.h"

#include <spdlog/spdlog.h>

#include "sqlite/sqlite_retry.h"

namespace syslog {

int applyDataFilePragmas(sqlite3* db) {
  if (int rc = execLoggingFailure(db, "PRAGMA journal_mode=WAL;", spdlog::level::warn,
                                  "Failed to swith to WAL mode, err={}, {}");
      rc != SQLITE_OK) {
    return rc;
  }
  execLoggingFailure(db, "PRAGMA synchronous=NORMAL;", spdlog::level::warn,
                     "Failed to set NORMAL synchronous mode, err={}, {}");
  int persist = 1;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

}  // namespace syslog
