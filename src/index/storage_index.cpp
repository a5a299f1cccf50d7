#include "index/storage_index.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "model/facility_table.h"
#include "model/syslog_codes.h"
#include "model/time_zone.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/utf8.h"

namespace syslog {
namespace {

// The schema, run statement by statement in this order. The server that later
// reads the index depends on every table and trigger exactly as written. The
// default parser (Indx 0, Type 2) is inserted before Changes and its triggers
// exist, so a new index has no Changes rows: the first insert into a list
// creates that list's row.
constexpr std::array<const char*, 16> kSchema = {
    "CREATE TABLE Settings (Name TEXT PRIMARY KEY,Value TEXT);",
    "CREATE TABLE Facilities (Facility INTEGER PRIMARY KEY,Name TEXT);",
    "CREATE TABLE Originators (Indx INTEGER PRIMARY KEY AUTOINCREMENT,Id TEXT UNIQUE,Name "
    "TEXT,Parser INTEGER DEFAULT 0,Description TEXT,Enabled INTEGER,Config TEXT);",
    "CREATE TABLE Groups (Indx INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT,Description "
    "TEXT,Originators TEXT);",
    "CREATE TABLE Parsers (Indx INTEGER PRIMARY KEY AUTOINCREMENT,Type INTEGER,Name TEXT,Regexp "
    "TEXT,Config TEXT);",
    "INSERT INTO Parsers (Indx,Type) VALUES(0, 2);",
    "CREATE TABLE Changes (Type TEXT PRIMARY KEY,Counter INTEGER DEFAULT 0);",
    "CREATE TRIGGER TrigOrig1 AFTER INSERT ON Originators BEGIN INSERT OR IGNORE INTO Changes "
    "(Type) VALUES ('Originators');UPDATE Changes SET Counter = Counter + 1 WHERE Type = "
    "'Originators';END;",
    "CREATE TRIGGER TrigOrig2 AFTER UPDATE ON Originators BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Originators';END;",
    "CREATE TRIGGER TrigOrig3 AFTER DELETE ON Originators BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Originators';END;",
    "CREATE TRIGGER TrigParser1 AFTER INSERT ON Parsers BEGIN INSERT OR IGNORE INTO Changes "
    "(Type) VALUES ('Parsers');UPDATE Changes SET Counter = Counter + 1 WHERE Type = "
    "'Parsers';END;",
    "CREATE TRIGGER TrigParser2 AFTER UPDATE ON Parsers BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Parsers';END;",
    "CREATE TRIGGER TrigParser3 AFTER DELETE ON Parsers BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Parsers';END;",
    "CREATE TRIGGER TrigGroups1 AFTER INSERT ON Groups BEGIN INSERT OR IGNORE INTO Changes "
    "(Type) VALUES ('Groups');UPDATE Changes SET Counter = Counter + 1 WHERE Type = "
    "'Groups';END;",
    "CREATE TRIGGER TrigGroups2 AFTER UPDATE ON Groups BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Groups';END;",
    "CREATE TRIGGER TrigGroups3 AFTER DELETE ON Groups BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Groups';END;",
};

constexpr const char* kOriginatorsList = "Originators";
constexpr const char* kGroupsList = "Groups";
constexpr const char* kParsersList = "Parsers";

// Binds UTF-8 text with its exact byte length; SQLite copies it at once, so
// `text` may go away before the step.
void bindText(sqlite3_stmt* stmt, int parameter, std::string_view text) {
  sqlite3_bind_text(stmt, parameter, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string indexFileName(const std::filesystem::path& folder) {
  return toUtf8(folder / StorageIndex::kFileName);
}

// The zone a new index is laid out in: `zoneName` when given, else the
// machine's. Returns the name the setting receives.
std::string resolveCreationZone(std::optional<std::string_view> zoneName) {
  if (!zoneName) return std::string(machineTimeZone()->name());
  try {
    return std::string(findTimeZone(*zoneName)->name());
  } catch (const std::exception& e) {
    throw std::runtime_error(fmt::format("Invalid time zone: {}. Error: {}", *zoneName, e.what()));
  }
}

// Writes the working facility names into the new index. A name that cannot
// be written leaves its row missing; readers then keep the default name.
void writeFacilityNames(sqlite3* db) {
  for (int code = 0; code < kFacilityCount; ++code) {
    SqliteStatement stmt =
        tryPrepareStatement(db, "REPLACE INTO Facilities(Facility,Name) VALUES(?1,?2);");
    if (!stmt) continue;
    const std::string name = facilityName(static_cast<std::uint8_t>(code));
    sqlite3_bind_int(stmt.get(), 1, code);
    bindText(stmt.get(), 2, name);
    stepWithRetry(stmt.get());
  }
}

}  // namespace

void StorageIndex::create(const std::filesystem::path& folder,
                          std::optional<std::string_view> zoneName) {
  const std::string zone = resolveCreationZone(zoneName);

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::filesystem::filesystem_error("create_directories", folder, ec);
  const bool exists = std::filesystem::exists(folder, ec);
  if (ec) throw std::filesystem::filesystem_error("exists", folder, ec);
  if (!exists) throw std::runtime_error("Failed to create the storage folder");

  const std::string fileName = indexFileName(folder);
  int rc = SQLITE_OK;
  SqliteDatabase db =
      SqliteDatabase::open(fileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
  if (rc != SQLITE_OK) {
    throw SqliteError(
        fmt::format("Failed to create storage index: {}. {}", fileName, sqliteErrorText(rc)), rc);
  }
  applyIndexPragmas(db.get());

  rc = createSchema(db.get());
  if (rc != SQLITE_OK) {
    throw SqliteError(
        fmt::format("Failed to create storage structure: {}. {}", fileName, sqliteErrorText(rc)),
        rc);
  }

  resetFacilityNames();
  writeFacilityNames(db.get());

  writeSetting(db.get(), "timezone", zone);
  // Last: only a completely created index carries a version and can be opened.
  writeSetting(db.get(), "version", kVersion);
}

void StorageIndex::open(const std::filesystem::path& folder) {
  std::lock_guard guard(lock_);
  folder_ = folder;
  const std::filesystem::path indexFile = folder / kFileName;
  indexPath_ = toUtf8(indexFile);

  std::error_code ec;
  const bool exists = std::filesystem::exists(indexFile, ec);
  if (ec) throw std::filesystem::filesystem_error("exists", indexFile, ec);
  if (!exists) throw std::runtime_error("Storage index does not exist.");

  SqliteDatabase db = openDatabase(false);

  const std::string version = readSetting(db.get(), "version");
  if (version != kVersion) {
    throw std::runtime_error(fmt::format("Incorrect storage version {}", version));
  }

  timeZoneName_ = readSetting(db.get(), "timezone");
  try {
    timeZone_ = findTimeZone(timeZoneName_);
  } catch (const std::exception& e) {
    throw std::runtime_error(
        fmt::format("Invalid time zone: {}. Error: {}", timeZoneName_, e.what()));
  }

  resetFacilityNames();
  for (int code = 0; code < kFacilityCount; ++code) {
    std::string name = readFacilityName(db.get(), code);
    if (!name.empty()) setFacilityName(static_cast<std::uint8_t>(code), std::move(name));
  }

  reload(db.get());
  isOpen_ = true;
}

void StorageIndex::close() {
  if (!isOpen_) return;
  std::lock_guard guard(lock_);
  originators_.clear();
  originatorsByIndex_.clear();
  originatorsById_.clear();
  originatorsCounter_ = -1;
  groups_.clear();
  groupsCounter_ = -1;
  parsers_.clear();
  parsersCounter_ = -1;
  isOpen_ = false;
}

SqliteDatabase StorageIndex::openDatabase(bool writable) const {
  int rc = SQLITE_OK;
  SqliteDatabase db =
      SqliteDatabase::open(indexPath_, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, rc);
  if (rc != SQLITE_OK) {
    throw SqliteError(
        fmt::format("Failed to open storage index: {}. {}", indexPath_, sqliteErrorText(rc)), rc);
  }
  if (writable) applyIndexPragmas(db.get());
  return db;
}

std::string StorageIndex::readSetting(sqlite3* db, const std::string& name) {
  SqliteStatement stmt = prepareStatement(db, "SELECT Value FROM Settings WHERE Name = ?1;");
  bindText(stmt.get(), 1, name);
  if (stepWithRetry(stmt.get()) != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("Failed to read setting: {}", name));
  }
  return columnText(stmt.get(), 0);
}

void StorageIndex::writeSetting(sqlite3* db, const std::string& name, const std::string& value) {
  SqliteStatement stmt = prepareStatement(db, "REPLACE INTO Settings(Name,Value) VALUES(?1,?2);");
  bindText(stmt.get(), 1, name);
  bindText(stmt.get(), 2, value);
  if (stepWithRetry(stmt.get()) != SQLITE_DONE) {
    throw std::runtime_error(fmt::format("Failed to write setting: {} = {}", name, value));
  }
}

std::string StorageIndex::readFacilityName(sqlite3* db, int code) {
  SqliteStatement stmt =
      tryPrepareStatement(db, "SELECT Name FROM Facilities WHERE Facility = ?1;");
  if (!stmt) return {};
  sqlite3_bind_int(stmt.get(), 1, code);
  if (stepWithRetry(stmt.get()) != SQLITE_ROW) return {};
  return columnText(stmt.get(), 0);
}

int StorageIndex::createSchema(sqlite3* db) {
  for (const char* sql : kSchema) {
    if (int rc = execWithRetry(db, sql); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

void StorageIndex::addOriginator(sqlite3* db, Originator& originator) {
  SqliteStatement stmt = prepareStatement(
      db, "INSERT INTO Originators (Id,Name,Parser,Description,Enabled) VALUES (?1,?2,?3,?4,?5);");
  bindText(stmt.get(), 1, originator.id);
  bindText(stmt.get(), 2, originator.name);
  sqlite3_bind_int64(stmt.get(), 3, originator.parser);
  bindText(stmt.get(), 4, originator.description);
  sqlite3_bind_int64(stmt.get(), 5, originator.enabled ? 1 : 0);

  // Held until the row id is read, so that no other insert through this
  // object can slip in between.
  std::lock_guard guard(lock_);
  const int rc = stepWithRetry(stmt.get());
  if (rc != SQLITE_DONE) {
    throw SqliteError(fmt::format("Failed to add originator: {} / {}. {}", originator.id,
                                  originator.name, sqliteErrorText(rc)),
                      rc);
  }
  originator.index = static_cast<std::int32_t>(sqlite3_last_insert_rowid(db));
}

std::size_t StorageIndex::addOriginators(sqlite3* db, std::vector<Originator>& originators,
                                         std::exception_ptr& failure) {
  // Adds from the first onward; stops at the first failure.
  auto addFromStart = [&] {
    failure = nullptr;
    std::size_t added = 0;
    try {
      for (; added < originators.size(); ++added) addOriginator(db, originators[added]);
    } catch (...) {
      failure = std::current_exception();
    }
    return added;
  };

  if (execWithRetry(db, "BEGIN;") == SQLITE_OK) {
    const std::size_t added = addFromStart();
    // A failed insert normally undoes only itself; some errors (full disk,
    // I/O) end the whole transaction, which then leaves nothing behind.
    if (sqlite3_get_autocommit(db) == 0 && execWithRetry(db, "COMMIT;") == SQLITE_OK) {
      return added;
    }
    if (sqlite3_get_autocommit(db) == 0) execWithRetry(db, "ROLLBACK;");
  }
  // Nothing of the batch was kept: one transaction per originator instead,
  // which names the originator whose insert fails.
  return addFromStart();
}

bool StorageIndex::reload(sqlite3* db) {
  // Each counter is stored before its list is read. When the read fails the
  // counter goes back to -1: the list then holds only part of the rows, and
  // keeping the new counter would make later reloads treat it as current.
  bool originatorsRead = false;
  bool groupsRead = false;
  bool parsersRead = false;

  std::int64_t c = readChangeCounter(db, kOriginatorsList);
  if (c == -1 || c != originatorsCounter_.load()) {
    originatorsCounter_.exchange(c);
    try {
      readOriginators(db);
    } catch (...) {
      originatorsCounter_.exchange(-1);
      throw;
    }
    originatorsRead = true;
  }

  c = readChangeCounter(db, kGroupsList);
  if (c == -1 || c != groupsCounter_.load()) {
    groupsCounter_.exchange(c);
    try {
      readGroups(db);
    } catch (...) {
      groupsCounter_.exchange(-1);
      throw;
    }
    groupsRead = true;
  }

  c = readChangeCounter(db, kParsersList);
  if (c == -1 || c != parsersCounter_) {
    parsersCounter_ = c;
    try {
      readParsers(db);
    } catch (...) {
      parsersCounter_ = -1;
      throw;
    }
    parsersRead = true;
  }

  if (originatorsRead || groupsRead) linkGroups();
  return originatorsRead || groupsRead || parsersRead;
}

std::int64_t StorageIndex::readChangeCounter(sqlite3* db, const std::string& type) {
  SqliteStatement stmt = prepareStatement(db, "SELECT Counter FROM Changes WHERE Type = ?1;");
  bindText(stmt.get(), 1, type);
  const int rc = stepWithRetry(stmt.get());
  if (rc == SQLITE_DONE) return 0;  // the list has seen no insert yet
  if (rc != SQLITE_ROW) {
    throw SqliteError(
        fmt::format("Failed to read change counter ({}). {}", type, sqliteErrorText(rc)), rc);
  }
  return sqlite3_column_int64(stmt.get(), 0);
}

void StorageIndex::readOriginators(sqlite3* db) {
  originators_.clear();
  originatorsByIndex_.clear();
  originatorsById_.clear();

  std::string sql = "SELECT Indx,Parser,Id,Name,Enabled";
  if (withDescriptions_) sql += ",Description";
  sql += " FROM Originators; ";
  SqliteStatement stmt = prepareStatement(db, sql);

  int rc = stepWithRetry(stmt.get());
  for (; rc == SQLITE_ROW; rc = stepWithRetry(stmt.get())) {
    auto originator = std::make_shared<Originator>();
    originator->index = sqlite3_column_int(stmt.get(), 0);
    originator->parser = sqlite3_column_int(stmt.get(), 1);
    originator->id = columnText(stmt.get(), 2);
    originator->name = columnText(stmt.get(), 3);
    originator->enabled = sqlite3_column_int(stmt.get(), 4) != 0;
    if (withDescriptions_) originator->description = columnText(stmt.get(), 5);
    originators_.push_back(std::move(originator));
  }
  if (rc != SQLITE_DONE) {
    throw SqliteError(fmt::format("Failed to to read originators. {}", sqliteErrorText(rc)), rc);
  }

  // A later row with the same key replaces an earlier one (several NULL Ids
  // all read as "").
  for (const std::shared_ptr<Originator>& originator : originators_) {
    originatorsByIndex_[originator->index] = originator;
    originatorsById_[originator->id] = originator;
  }
}

void StorageIndex::readGroups(sqlite3* db) {
  groups_.clear();

  std::string sql = "SELECT Indx,Name,Originators";
  if (withDescriptions_) sql += ",Description";
  sql += " FROM Groups;";
  SqliteStatement stmt = prepareStatement(db, sql);

  int rc = stepWithRetry(stmt.get());
  for (; rc == SQLITE_ROW; rc = stepWithRetry(stmt.get())) {
    OriginatorGroup group;
    group.index = sqlite3_column_int(stmt.get(), 0);
    group.name = columnText(stmt.get(), 1);
    group.originatorIndexes = parseOriginatorIndexes(columnTextView(stmt.get(), 2));
    if (withDescriptions_) group.description = columnText(stmt.get(), 3);
    groups_.push_back(std::move(group));
  }
  if (rc != SQLITE_DONE) {
    throw SqliteError(fmt::format("Failed to to read groups. {}", sqliteErrorText(rc)), rc);
  }
}

void StorageIndex::readParsers(sqlite3* db) {
  parsers_.clear();

  SqliteStatement stmt = prepareStatement(db, "SELECT Indx,Type,Name,Regexp,Config FROM Parsers;");
  int rc = stepWithRetry(stmt.get());
  for (; rc == SQLITE_ROW; rc = stepWithRetry(stmt.get())) {
    ParserDefinition parser;
    parser.index = sqlite3_column_int(stmt.get(), 0);
    parser.type = sqlite3_column_int(stmt.get(), 1);
    parser.name = columnText(stmt.get(), 2);
    parser.regexp = columnText(stmt.get(), 3);
    parser.config = parseParserConfig(columnTextView(stmt.get(), 4));
    parsers_.push_back(std::move(parser));
  }
  if (rc != SQLITE_DONE) {
    throw SqliteError(fmt::format("Failed to to read parsers. {}", sqliteErrorText(rc)), rc);
  }
}

void StorageIndex::linkGroups() {
  // Both sets are rebuilt from scratch, so a membership that was removed from
  // a group disappears also from originators that survived the last re-read.
  for (const std::shared_ptr<Originator>& originator : originators_) {
    originator->groupIndexes.clear();
    originator->groupNames.clear();
  }
  for (const OriginatorGroup& group : groups_) {
    for (std::int32_t member : group.originatorIndexes) {
      auto found = originatorsByIndex_.find(member);
      if (found == originatorsByIndex_.end()) continue;
      found->second->groupIndexes.insert(group.index);
      found->second->groupNames.insert(group.name);
    }
  }
}

}  // namespace syslog
