/*
 * Gives index tests direct access to a database file and turns results into comparable text.
 * queryColumn builds on queryRows, and SQL failures are recorded as non-fatal gtest failures, so a
 * helper still returns to its caller, which goes on with what was read. thrownText instead hands
 * an exception's text back as a value.
 */
#include "index_test_util.h"

#include <exception>

#include "sqlite/sqlite_statement.h"

namespace migrel::test {

migrel::SqliteDatabase openIndexFile(const std::filesystem::path& file) {
  int rc = SQLITE_OK;
  migrel::SqliteDatabase db =
      migrel::SqliteDatabase::open(file.string(), SQLITE_OPEN_READWRITE, rc);
  EXPECT_EQ(rc, SQLITE_OK) << file;
  return db;
}

void execSql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error != nullptr ? error : "");
  // SQLite allocates the message, so it is freed here; after a success it is null and this does
  // nothing.
  sqlite3_free(error);
}

std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  migrel::SqliteStatement stmt(raw);
  EXPECT_EQ(prepared, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  if (prepared != SQLITE_OK) return rows;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      row.push_back(sqlite3_column_type(stmt.get(), i) == SQLITE_NULL
                        ? std::string("<null>")
                        : migrel::columnText(stmt.get(), i));
    }
    rows.push_back(std::move(row));
  }
  // An end other than SQLITE_DONE is an error midway; the rows read before it are still returned.
  EXPECT_EQ(rc, SQLITE_DONE) << sql;
  return rows;
}

std::vector<std::string> queryColumn(sqlite3* db, const std::string& sql) {
  std::vector<std::string> column;
  for (const auto& row : queryRows(db, sql)) column.push_back(row.at(0));
  return column;
}

std::optional<std::string> thrownText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace migrel::test
