#include "sqlite/sqlite_error.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace syslog {

std::string sqliteErrorText(int code) {
  return fmt::format("Error {}: {}", code, sqlite3_errstr(code));
}

}  // namespace syslog
