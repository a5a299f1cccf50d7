// Move-only owner of one prepared statement (or of nothing), plus column
// readers that follow the system's conventions.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace migrel {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  // Takes ownership of `stmt` (may be null).
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SqliteStatement() { reset(); }

  SqliteStatement(SqliteStatement&& other) noexcept : stmt_(other.release()) {}
  SqliteStatement& operator=(SqliteStatement&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

  // Finalizes the owned statement (result not examined) and owns `stmt` instead.
  void reset(sqlite3_stmt* stmt = nullptr);
  sqlite3_stmt* release() {
    sqlite3_stmt* stmt = stmt_;
    stmt_ = nullptr;
    return stmt;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The bytes of text column `column` of the current row (sqlite3_column_text
// with the length of sqlite3_column_bytes); a NULL column reads as "".
std::string columnText(sqlite3_stmt* stmt, int column);

// The same bytes as a view, valid until the next step, reset or finalize.
std::string_view columnTextView(sqlite3_stmt* stmt, int column);

}  // namespace migrel
