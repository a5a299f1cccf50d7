#include "run_evidence.h"

#include <sqlite3.h>

#include <cstdlib>

namespace migrel_test {

namespace fs = std::filesystem;

bool makeSmallSource(const fs::path& folder) {
  const std::string command = std::string(MAKE_LEGACY_BINARY) + " --folder '" + folder.string() +
                              "' --sources 5 --messages 300 --from 2024-03-30 --days 3 "
                              "--seed 3 >/dev/null";
  return std::system(command.c_str()) == 0;
}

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

std::unique_ptr<TempDir> makeFastTempDir() {
  std::error_code ec;
  if (!fs::is_directory("/dev/shm", ec)) return std::make_unique<TempDir>();
  // TempDir makes its folder below TMPDIR.
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TMPDIR", "/dev/shm", 1);
  auto dir = std::make_unique<TempDir>();
  if (previous != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  return dir;
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = readFileBytes(entry.path());
    }
  }
  return files;
}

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
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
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

}  // namespace migrel_test
