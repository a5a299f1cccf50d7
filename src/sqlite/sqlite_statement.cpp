#include "sqlite/sqlite_statement.h"

namespace migrel {

void SqliteStatement::reset(sqlite3_stmt* stmt) {
  if (stmt_ != nullptr && stmt_ != stmt) sqlite3_finalize(stmt_);
  stmt_ = stmt;
}

std::string_view columnTextView(sqlite3_stmt* stmt, int column) {
  // Text first, then the length: the order SQLite documents for a stable size.
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  return std::string(columnTextView(stmt, column));
}

}  // namespace migrel
