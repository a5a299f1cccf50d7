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

}  // namespace migrel::test
