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

namespace syslog {

// The statements that create a data file's schema, to be run in this order.
inline constexpr std::array<const char*, 6> kDataFileSchema = {
    "BEGIN;",
    "CREATE TABLE Syslogs (Tm INTEGER PRIMARY KEY, Sev INTEGER, Fac INTEGER, Orig INTEGER, Frm "
    "TEXT, Msg TEXT);",
    "CREATE TABLE Stats (N INTEGER PRIMARY KEY, Count INTEGER DEFAULT 0);",
    "CREATE INDEX ByOrigBySev ON Syslogs (Orig,Sev);",
    "CREATE INDEX BySev ON Syslogs (Sev);",
    "COMMIT;",
};

inline constexpr const char* kInsertSyslogSql =
    "INSERT INTO Syslogs (Tm, Sev, Fac, Orig, Frm, Msg) VALUES (?1, ?2, ?3, ?4, ?5, ?6);";
inline constexpr const char* kSaveStatsSql = "REPLACE INTO Stats(N,Count) VALUES(?1,?2);";
inline constexpr const char* kLoadStatsSql = "SELECT N,Count FROM Stats;";

// Settings of every data-file connection: journal_mode=WAL, synchronous=NORMAL,
// then persistent WAL (the -wal and -shm files stay when the last connection
// closes). Plain execution, no busy retry. A failed journal mode is logged at
// warning level and ends the sequence; a failed synchronous mode is logged and
// skipped. Returns the SQLite result of the last step performed (callers
// ignore it: the file is usable either way).
int applyDataFilePragmas(sqlite3* db);

}  // namespace syslog
