// Small helpers shared by the storage index tests: raw connections to an
// index file, statements run directly, and query results as text.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sqlite/sqlite_database.h"

namespace migrel::test {

// A read-write connection to `file` that does not create it (the test fails
// when it cannot be opened).
migrel::SqliteDatabase openIndexFile(const std::filesystem::path& file);

// Runs `sql` (one or more statements); the test fails when it does not succeed.
void execSql(sqlite3* db, const std::string& sql);

// Every row of `sql`, each column as text (NULL as "<null>").
std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql);

// The first column of every row of `sql`.
std::vector<std::string> queryColumn(sqlite3* db, const std::string& sql);

// The text of the std::exception that `call` throws, or nothing when it does
// not throw.
std::optional<std::string> thrownText(const std::function<void()>& call);

}  // namespace migrel::test
