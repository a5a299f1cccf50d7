// The rows of a stretch of messages as an SQLite table, so that one
// INSERT ... SELECT stores the whole stretch.
//
// The table is eponymous ("StretchRows", nothing is created in any file) and
// virtual: its module is registered on one connection with a StretchRows object
// whose messages and keys it hands out, in their order, with the columns of
// Syslogs:
//
//   StretchRows (Tm INTEGER,   keys[i]
//            Sev INTEGER, Fac INTEGER, Orig INTEGER,
//            Frm TEXT, Msg TEXT)   messages[i]'s fields, bytes unchanged
//
// The texts are handed out without copying (SQLITE_STATIC): the messages must
// stay unchanged while a statement reads the table.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <vector>

#include "model/syslog_message.h"

namespace migrel {

inline constexpr const char* kStretchRowsTable = "StretchRows";

// What the table holds while a statement reads it: row i is messages[i] under
// key keys[i]. Requires keys.size() >= messages.size().
struct StretchRows {
  std::span<const SyslogMessage> messages;
  std::vector<std::int64_t> keys;
};

// Registers the table on `db`, reading `rows` (not owned; it must outlive
// every statement of `db` that reads the table). SQLite's result.
int registerStretchRowsTable(sqlite3* db, const StretchRows* rows);

}  // namespace migrel
