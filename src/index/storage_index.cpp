#include "index/storage_index.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>
#include <utility>

#include "index/index_tables.h"
#include "model/facility_table.h"
#include "model/syslog_codes.h"
#include "model/time_zone.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "text/utf8.h"

namespace migrel {
namespace {

constexpr const char* kOriginatorsList = "Originators";
constexpr const char* kGroupsList = "Groups";
constexpr const char* kParsersList = "Parsers";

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

// Ends a transaction that is still open on `db` without keeping anything.
// Some errors (full disk, I/O) end a transaction by themselves; then there is
// nothing to roll back.
void rollBackOpenTransaction(sqlite3* db) {
  if (sqlite3_get_autocommit(db) == 0) execWithRetry(db, "ROLLBACK;");
}

}  // namespace

void StorageIndex::create(const std::filesystem::path& folder,
                          std::optional<std::string_view> zoneName, FileSystem& files,
                          const HeldFolder* held) {
  const std::string zone = resolveCreationZone(zoneName);

  std::error_code ec = files.createFolders(folder);
  if (ec) throw std::filesystem::filesystem_error("create_directories", folder, ec);
  const bool exists = std::filesystem::exists(folder, ec);
  if (ec) throw std::filesystem::filesystem_error("exists", folder, ec);
  if (!exists) throw std::runtime_error("Failed to create the storage folder");

  const std::string fileName = indexFileName(folder);
  int rc = SQLITE_OK;
  SqliteDatabase db =
      SqliteDatabase::openFile(pathFromUtf8(fileName), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               rc, held != nullptr ? held->sqliteVfsName() : nullptr);
  if (rc != SQLITE_OK) {
    throw SqliteError(
        fmt::format("Failed to create storage index: {}. {}", fileName, sqliteErrorText(rc)), rc);
  }
  applyIndexPragmas(db.get());

  // One transaction: the file holds what separate statements would leave
  // (only its change counter differs), at the cost of one journal round
  // instead of one per statement, and a failure leaves nothing behind.
  rc = execWithRetry(db.get(), "BEGIN;");
  if (rc == SQLITE_OK) rc = createSchema(db.get());
  if (rc == SQLITE_OK) {
    try {
      resetFacilityNames();
      writeFacilityNames(db.get());
      if (sqlite3_get_autocommit(db.get()) != 0) {
        // A failure that ended the transaction (full disk, I/O) took the
        // schema with it.
        rc = sqlite3_errcode(db.get()) != SQLITE_OK ? sqlite3_errcode(db.get()) : SQLITE_ABORT;
      } else {
        writeSetting(db.get(), "timezone", zone);
        // Last: only a completely created index carries a version and can be opened.
        writeSetting(db.get(), "version", kVersion);
      }
    } catch (...) {
      rollBackOpenTransaction(db.get());
      throw;
    }
  }
  if (rc == SQLITE_OK) rc = execWithRetry(db.get(), "COMMIT;");
  if (rc != SQLITE_OK) {
    rollBackOpenTransaction(db.get());
    throw SqliteError(
        fmt::format("Failed to create storage structure: {}. {}", fileName, sqliteErrorText(rc)),
        rc);
  }
}

void StorageIndex::open(const std::filesystem::path& folder, const HeldFolder* held) {
  std::lock_guard guard(lock_);
  folder_ = folder;
  held_ = held;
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
  SqliteDatabase db = SqliteDatabase::openFile(
      pathFromUtf8(indexPath_), writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, rc,
      held_ != nullptr ? held_->sqliteVfsName() : nullptr);
  if (rc != SQLITE_OK) {
    throw SqliteError(
        fmt::format("Failed to open storage index: {}. {}", indexPath_, sqliteErrorText(rc)), rc);
  }
  if (writable) applyIndexPragmas(db.get());
  return db;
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
    rollBackOpenTransaction(db);
  }
  // Nothing of the batch was kept: one transaction per originator instead,
  // which names the originator whose insert fails.
  return addFromStart();
}

bool StorageIndex::reload(sqlite3* db) {
  const bool originatorsRead =
      reloadList(db, kOriginatorsList, originatorsCounter_, &StorageIndex::readOriginators);
  const bool groupsRead = reloadList(db, kGroupsList, groupsCounter_, &StorageIndex::readGroups);
  const bool parsersRead =
      reloadList(db, kParsersList, parsersCounter_, &StorageIndex::readParsers);
  if (originatorsRead || groupsRead) linkGroups();
  return originatorsRead || groupsRead || parsersRead;
}

bool StorageIndex::reloadList(sqlite3* db, const char* type, std::atomic<std::int64_t>& counter,
                              void (StorageIndex::*read)(sqlite3*)) {
  const std::int64_t c = readChangeCounter(db, type);
  if (c != -1 && c == counter.load()) return false;
  counter.exchange(c);
  try {
    (this->*read)(db);
  } catch (...) {
    counter.exchange(-1);
    throw;
  }
  return true;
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

}  // namespace migrel
