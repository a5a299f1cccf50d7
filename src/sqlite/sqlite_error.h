// Errors of the 6.2 storage code that come from SQLite.
#pragma once

#include <stdexcept>
#include <string>

namespace migrel {

// A runtime_error that also carries the SQLite result code (0 when the failure
// has none, as in a failed prepare whose text names only the SQL).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// "Error {code}: {sqlite3_errstr(code)}", the ending of every database failure
// text of the 6.2 side (SQLite's fixed English text for the code, never the
// connection's last message).
std::string sqliteErrorText(int code);

}  // namespace migrel
