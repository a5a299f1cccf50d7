#include "conversion/verify/index_verify.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "index/index_tables.h"
#include "index/storage_index.h"
#include "model/facility_table.h"
#include "model/printable_text.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/untouched_open.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// Every row of `sql`, its columns joined with '|' (NULL as "NULL").
std::vector<std::string> rowsOf(sqlite3* db, const char* sql) {
  SqliteStatement statement = prepareStatement(db, sql);
  std::vector<std::string> rows;
  int rc = SQLITE_OK;
  while ((rc = stepWithRetry(statement.get())) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
      if (c > 0) row += '|';
      row += sqlite3_column_type(statement.get(), c) == SQLITE_NULL
                 ? std::string("NULL")
                 : columnText(statement.get(), c);
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw SqliteError(sqliteErrorText(rc), rc);
  return rows;
}

constexpr char kSchemaSql[] =
    "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name;";

// The schema of a new index, made in memory by the index's own statements.
std::vector<std::string> newIndexSchema() {
  int rc = SQLITE_OK;
  const SqliteDatabase db = SqliteDatabase::open(":memory:", SQLITE_OPEN_READWRITE, rc);
  if (rc != SQLITE_OK) throw SqliteError(sqliteErrorText(rc), rc);
  if ((rc = createSchema(db.get())) != SQLITE_OK) throw SqliteError(sqliteErrorText(rc), rc);
  return rowsOf(db.get(), kSchemaSql);
}

// The first of `found` and `expected` that differ, as " (found X, expected Y)".
std::string firstDifference(const std::vector<std::string>& found,
                            const std::vector<std::string>& expected) {
  std::size_t i = 0;
  while (i < found.size() && i < expected.size() && found[i] == expected[i]) ++i;
  const auto row = [](const std::vector<std::string>& rows, std::size_t at) {
    return at < rows.size() ? printableText(rows[at]) : std::string("nothing");
  };
  return fmt::format(" (found {}, expected {})", row(found, i), row(expected, i));
}

}  // namespace

std::vector<std::string> verifyIndex(const fs::path& storage, const IndexWritten& written) {
  const fs::path file = storage / StorageIndex::kFileName;
  const std::string name = toUtf8(file);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) {
    return {fmt::format("{}: the storage index is missing (or is no regular file)", name)};
  }
  std::string why;
  const SqliteDatabase db = openUntouched(file, why);
  if (!db) return {fmt::format("{}: the storage index cannot be opened. {}", name, why)};
  std::vector<std::string> problems;
  try {
    const std::vector<std::string> quick = rowsOf(db.get(), "PRAGMA quick_check;");
    if (quick != std::vector<std::string>{"ok"}) {
      return {fmt::format("{}: the storage index is damaged ({})", name,
                          printableText(quick.empty() ? std::string() : quick.front()))};
    }
    const std::vector<std::string> schema = rowsOf(db.get(), kSchemaSql);
    const std::vector<std::string> expectedSchema = newIndexSchema();
    if (schema != expectedSchema) {
      // The other tables cannot be judged against another schema.
      return {fmt::format("{}: the schema is not that of a storage index{}", name,
                          firstDifference(schema, expectedSchema))};
    }
    struct Table {
      const char* what;
      const char* sql;
      std::vector<std::string> expected;
    };
    std::vector<std::string> facilities;
    for (std::size_t code = 0; code < FacilityTable::defaultNames().size(); ++code) {
      facilities.push_back(fmt::format("{}|{}", code, FacilityTable::defaultNames()[code]));
    }
    std::vector<std::string> originators;
    for (const IndexWritten::Originator& o : written.originators) {
      originators.push_back(fmt::format("{}|{}|{}|0|1", o.index, o.id, o.name));
    }
    const Table tables[] = {
        {"the settings",
         "SELECT Name, Value FROM Settings ORDER BY Name;",
         {"timezone|" + written.zone, std::string("version|") + StorageIndex::kVersion}},
        {"the facility names", "SELECT Facility, Name FROM Facilities ORDER BY Facility;",
         facilities},
        {"the parsers",
         "SELECT Indx, Type, Name, Regexp, Config FROM Parsers ORDER BY Indx;",
         {"0|2|NULL|NULL|NULL"}},
        {"the groups", "SELECT Indx, Name FROM Groups ORDER BY Indx;", {}},
        {"the originators",
         "SELECT Indx, Id, Name, Parser, Enabled FROM Originators ORDER BY Indx;", originators},
    };
    for (const Table& table : tables) {
      const std::vector<std::string> found = rowsOf(db.get(), table.sql);
      if (found != table.expected) {
        problems.push_back(fmt::format("{}: {} differ from what the conversion wrote{}", name,
                                       table.what, firstDifference(found, table.expected)));
      }
    }
  } catch (const std::exception& e) {
    problems.push_back(
        fmt::format("{}: the storage index cannot be read: {}", name, printableText(e.what())));
  }
  return problems;
}

}  // namespace migrel
