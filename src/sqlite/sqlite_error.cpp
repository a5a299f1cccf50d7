/*
 * Formats a result code, so 5 gives "Error 5: database is locked".
 */
#include "sqlite/sqlite_error.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace migrel {

std::string sqliteErrorText(int code) {
  return fmt::format("Error {}: {}", code, sqlite3_errstr(code));
}

}  // namespace migrel
