// Schema and connection settings of a data file (YYYY-MM-DD-HH.zrd).
//
//   Syslogs (Tm INTEGER PRIMARY KEY,   message time in microseconds since 1970
//                                      UTC, made unique within the file
//            Sev INTEGER,              severity 0..7
//            Fac INTEGER,              facility code
//            Orig INTEGER,             originator index in storage.index (from 1)
//            Frm TEXT, Msg TEXT)       source text and message, bytes unchanged
//   Stats   (N INTEGER PRIMARY KEY,    originator index * 8 + severity; keys 0..7
//            Count INTEGER DEFAULT 0)  (originator 0) are the file's per-severity totals
//   indexes ByOrigBySev (Orig,Sev), BySev (Sev)
#pragma once

#include <sqlite3.h>

#include <array>

namespace migrel {

inline constexpr const char* kCreateSyslogsSql =
    "CREATE TABLE Syslogs (Tm INTEGER PRIMARY KEY, Sev INTEGER, Fac INTEGER, Orig INTEGER, Frm "
    "TEXT, Msg TEXT);";
inline constexpr const char* kCreateStatsSql =
    "CREATE TABLE Stats (N INTEGER PRIMARY KEY, Count INTEGER DEFAULT 0);";
inline constexpr const char* kCreateByOrigBySevSql =
    "CREATE INDEX ByOrigBySev ON Syslogs (Orig,Sev);";
inline constexpr const char* kCreateBySevSql = "CREATE INDEX BySev ON Syslogs (Sev);";

// The statements that create a data file's schema, to be run in this order.
inline constexpr std::array<const char*, 6> kDataFileSchema = {
    "BEGIN;", kCreateSyslogsSql, kCreateStatsSql, kCreateByOrigBySevSql, kCreateBySevSql, "COMMIT;",
};

// A data file the writer fills from empty gets its tables first and its two
// indexes when it is complete: building an index over the finished rows costs
// far less than keeping it up row by row. The finished file holds the same
// schema texts, in the same order, as one created by kDataFileSchema.
inline constexpr std::array<const char*, 4> kDataFileTables = {
    "BEGIN;",
    kCreateSyslogsSql,
    kCreateStatsSql,
    "COMMIT;",
};
inline constexpr std::array<const char*, 2> kDataFileIndexNames = {"ByOrigBySev", "BySev"};
inline constexpr std::array<const char*, 2> kDataFileIndexes = {kCreateByOrigBySevSql,
                                                                kCreateBySevSql};

inline constexpr const char* kInsertSyslogSql =
    "INSERT INTO Syslogs (Tm, Sev, Fac, Orig, Frm, Msg) VALUES (?1, ?2, ?3, ?4, ?5, ?6);";
inline constexpr const char* kSaveStatsSql = "REPLACE INTO Stats(N,Count) VALUES(?1,?2);";
inline constexpr const char* kLoadStatsSql = "SELECT N,Count FROM Stats;";

// How a writer's connection shares its data file.
enum class DataFileAccess {
  kShared,  // others may read the file while it is written (a running server)
  // Nobody else opens the file while the writer has it (a conversion fills
  // a storage nobody reads before it ends), and the writer's caller makes
  // the whole storage durable at once when it is done.
  kBulk,
};

// Settings of every data-file connection: journal_mode=WAL, synchronous=NORMAL,
// then persistent WAL (the -wal and -shm files stay when the last connection
// closes). Plain execution, no busy retry. A failed journal mode is logged at
// warning level and ends the sequence; a failed synchronous mode is logged and
// skipped. Returns the SQLite result of the last step performed (callers
// ignore it: the file is usable either way).
//
// With kBulk, locking_mode=EXCLUSIVE and synchronous=OFF come first instead of
// synchronous=NORMAL after: the WAL index then lives in the connection's
// memory instead of a mapped "-shm" file (none is created), and not even the
// switch of a new file to WAL waits for the disk. Neither is a setting of the
// file: the file is the same.
int applyDataFilePragmas(sqlite3* db, DataFileAccess access = DataFileAccess::kShared);

// Creates the indexes of kDataFileIndexes that the data file open on `db`
// lacks, in their order, in one transaction (rolled back on failure). SQLite's
// result: SQLITE_OK when the file now holds both.
int createMissingDataFileIndexes(sqlite3* db);

// True when the data file open on `db` lacks one of its two indexes (a file
// whose writer did not get to close it). False also when that cannot be read.
bool lacksDataFileIndexes(sqlite3* db);

}  // namespace migrel
