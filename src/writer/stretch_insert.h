// The insertion of a stretch of messages into a data file's Syslogs with one
// statement: INSERT ... SELECT from the StretchRows table (see stretch_rows_table.h).
//
// Stepped once per stretch instead of once per message, the statement keeps its
// cursor on Syslogs open from row to row; the rows and keys are those that
// inserting the messages one after the other would give.
//
// One thread at a time, like the connection it is prepared on.
#pragma once

#include <sqlite3.h>

#include <span>

#include "model/syslog_message.h"
#include "sqlite/sqlite_statement.h"
#include "writer/key_sequence.h"
#include "writer/stretch_rows_table.h"

namespace migrel {

class StretchInsert {
 public:
  StretchInsert() = default;
  // The table keeps a pointer to rows_: the object stays where it is.
  StretchInsert(const StretchInsert&) = delete;
  StretchInsert& operator=(const StretchInsert&) = delete;

  // Registers the StretchRows table on `db` and prepares the statement
  // (persistent, under the busy rule). False, with nothing prepared, when
  // either fails or when the file holds a table of that name itself (the
  // statement would read it): the caller then inserts row by row.
  bool prepare(sqlite3* db);

  // Inserts `messages` in their order under the next keys of `keys`, in one
  // step, without copying their texts. SQLite's result: SQLITE_DONE when every
  // row is in; otherwise no row of the stretch is (SQLite undid the statement, or
  // the whole transaction) and `keys` is as it was before the call. Requires a
  // prepared statement and at least one message.
  int insert(std::span<const SyslogMessage> messages, KeySequence& keys);

  // Releases the statement (before the connection closes).
  void reset() { statement_.reset(); }

  bool prepared() const { return static_cast<bool>(statement_); }

 private:
  SqliteStatement statement_;
  StretchRows rows_;
};

}  // namespace migrel
