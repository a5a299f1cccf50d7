/*
 * Reads and writes the small tables of the index through prepared statements on the caller's
 * connection. The schema's triggers count changes to the three lists, and StorageIndex compares
 * those counts with its own to decide what to read again. Settings and counters report failure by
 * throwing, while facility names are optional and fail quietly. Transactions are left to the
 * caller.
 */
#include "index/index_tables.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

#include "model/facility_table.h"
#include "model/syslog_codes.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"

namespace migrel {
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

}  // namespace

// Opens no transaction itself: run alone, a failure at the fifth statement would leave the first
// four tables. StorageIndex::create therefore puts BEGIN and COMMIT around it.
int createSchema(sqlite3* db) {
  for (const char* sql : kSchema) {
    if (int rc = execWithRetry(db, sql); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

std::string readSetting(sqlite3* db, const std::string& name) {
  SqliteStatement stmt = prepareStatement(db, "SELECT Value FROM Settings WHERE Name = ?1;");
  bindText(stmt.get(), 1, name);
  // A missing row and a failed step end in the same message, so the caller cannot tell them apart.
  if (stepWithRetry(stmt.get()) != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("Failed to read setting: {}", name));
  }
  return columnText(stmt.get(), 0);
}

void writeSetting(sqlite3* db, const std::string& name, const std::string& value) {
  // Name is the primary key, so REPLACE overwrites an existing row instead of failing on the
  // duplicate.
  SqliteStatement stmt = prepareStatement(db, "REPLACE INTO Settings(Name,Value) VALUES(?1,?2);");
  bindText(stmt.get(), 1, name);
  bindText(stmt.get(), 2, value);
  // The text names no code; the exception carries it (a full disk, say).
  if (const int rc = stepWithRetry(stmt.get()); rc != SQLITE_DONE) {
    throw SqliteError(fmt::format("Failed to write setting: {} = {}", name, value), rc);
  }
}

// All failures collapse into an empty string, which StorageIndex::open takes as a sign to keep the
// default name for that code.
std::string readFacilityName(sqlite3* db, int code) {
  SqliteStatement stmt =
      tryPrepareStatement(db, "SELECT Name FROM Facilities WHERE Facility = ?1;");
  if (!stmt) return {};
  sqlite3_bind_int(stmt.get(), 1, code);
  if (stepWithRetry(stmt.get()) != SQLITE_ROW) return {};
  return columnText(stmt.get(), 0);
}

void writeFacilityNames(sqlite3* db) {
  for (int code = 0; code < kFacilityCount; ++code) {
    SqliteStatement stmt =
        tryPrepareStatement(db, "REPLACE INTO Facilities(Facility,Name) VALUES(?1,?2);");
    // One name that cannot be prepared does not stop the others.
    if (!stmt) continue;
    const std::string name = facilityName(static_cast<std::uint8_t>(code));
    sqlite3_bind_int(stmt.get(), 1, code);
    bindText(stmt.get(), 2, name);
    // The result is dropped on purpose of the optional names. An error here may still have ended
    // the caller's transaction, which is why StorageIndex::create checks autocommit afterwards.
    stepWithRetry(stmt.get());
  }
}

// The triggers keep this count. In a new index Parsers reads 0 although parser 0 exists, as that
// row was inserted before the triggers; the next parser insert creates the Changes row at 0 and
// raises it to 1. StorageIndex::close sets its remembered counters to -1, so even a count of 0
// then differs and makes the list be read.
std::int64_t readChangeCounter(sqlite3* db, const std::string& type) {
  SqliteStatement stmt = prepareStatement(db, "SELECT Counter FROM Changes WHERE Type = ?1;");
  bindText(stmt.get(), 1, type);
  const int rc = stepWithRetry(stmt.get());
  if (rc == SQLITE_DONE) return 0;  // the list has seen no insert yet
  // Must stay apart from the missing row above: returning 0 for a failed read could pass for an
  // unchanged list.
  if (rc != SQLITE_ROW) {
    throw SqliteError(
        fmt::format("Failed to read change counter ({}). {}", type, sqliteErrorText(rc)), rc);
  }
  return sqlite3_column_int64(stmt.get(), 0);
}

void bindText(sqlite3_stmt* stmt, int parameter, std::string_view text) {
  // The length is passed because a view need not end in a zero byte. SQLITE_TRANSIENT makes SQLite
  // take its own copy, so callers may bind temporaries. Parameters count from 1, and a view whose
  // data pointer is null binds NULL, not an empty text.
  sqlite3_bind_text(stmt, parameter, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace migrel
