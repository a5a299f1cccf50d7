#include "support/storage_evidence.h"

#include <sqlite3.h>

#include "text/utf8.h"

namespace migrel::test {

namespace fs = std::filesystem;

namespace {

std::string integrity(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &stmt, nullptr) != SQLITE_OK) {
    result = sqlite3_errmsg(db);
  } else {
    result = sqlite3_step(stmt) == SQLITE_ROW
                 ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                 : std::string(sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  return result;
}

}  // namespace

std::int64_t summaryNumber(const std::string& summary, const std::string& label) {
  const std::size_t at = summary.find(label);
  if (at == std::string::npos) return -1;
  std::int64_t value = -1;
  for (std::size_t i = at + label.size(); i < summary.size() && summary[i] != '\n'; ++i) {
    if (summary[i] >= '0' && summary[i] <= '9') {
      // Digits join across commas and spaces: " 1,234" takes value from -1 through 1, 12 and 123
      // to 1234. Without a digit it stays -1, distinct from a real 0.
      value = (value < 0 ? 0 : value * 10) + (summary[i] - '0');
    } else if (summary[i] != ',' && summary[i] != ' ') {
      break;
    }
  }
  return value;
}

Found readStorage(const fs::path& storage) {
  Found found;
  if (!fs::is_directory(storage)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(storage)) {
    const fs::path& path = entry.path();
    const bool dataFile = path.extension() == ".zrd";
    if (!entry.is_regular_file() || (!dataFile && path.filename() != "storage.index")) continue;
    sqlite3* db = nullptr;
    // Read-write, as the server opens a storage: a transaction that a failed
    // write left behind in a journal is rolled back first.
    if (sqlite3_open_v2(migrel::toUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
      found.damaged.push_back(path.string() + ": cannot open");
      // SQLite normally hands out a handle even when opening fails, so it needs closing here too.
      sqlite3_close(db);
      continue;
    }
    const std::string check = integrity(db);
    if (check != "ok") found.damaged.push_back(path.string() + ": " + check);
    sqlite3_stmt* stmt = nullptr;
    if (dataFile &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM Syslogs;", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      found.rows += sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  return found;
}

namespace {

// Each row of `sql` on `db`, its columns separated by '|' and its rows by
// '\n', texts and blobs as their bytes.
std::string rowsOf(sqlite3* db, const char* sql) {
  std::string text;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return std::string("cannot read: ") + sqlite3_errmsg(db);
  }
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
      if (column > 0) text += '|';
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
      text.append(bytes != nullptr ? bytes : "", sqlite3_column_bytes(stmt, column));
    }
    text += '\n';
  }
  if (rc != SQLITE_DONE) text += std::string("read failed: ") + sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return text;
}

}  // namespace

std::map<std::string, std::string> dataFileContents(const fs::path& storage) {
  std::map<std::string, std::string> contents;
  if (!fs::is_directory(storage)) return contents;
  for (const auto& entry : fs::recursive_directory_iterator(storage)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || path.extension() != ".zrd") continue;
    std::string& text = contents[fs::relative(path, storage).generic_string()];
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(migrel::toUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
      text = "cannot open";
    } else {
      text = "schema:\n" + rowsOf(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name;") +
             "Syslogs:\n" + rowsOf(db, "SELECT * FROM Syslogs ORDER BY Tm;") + "Stats:\n" +
             rowsOf(db, "SELECT * FROM Stats ORDER BY N;");
    }
    sqlite3_close(db);
  }
  return contents;
}

}  // namespace migrel::test
