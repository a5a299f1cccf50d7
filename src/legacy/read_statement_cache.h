// The prepared range queries of the merged read (CZRStorageSQLITE::ReadMessages),
// kept from one read to the next. A conversion reads a few hundred records
// at a time; preparing a query on each of the five banks for every read cost
// as much as reading the records themselves.
//
// One statement per bank, for the SQL text it was prepared from. A statement
// taken is out of the cache until given back, so two threads reading at once
// never share one; each thread-safe member takes the cache's lock.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "legacy/czr_storage.h"
#include "sqlite/sqlite_statement.h"

namespace migrel {

class ReadStatementCache {
 public:
  // The kept statement of bank `bank` (0..4) when it was prepared from `sql`,
  // reset and ready for new bindings; else an empty one (the caller prepares).
  migrel::SqliteStatement take(int bank, const std::string& sql);
  // Keeps `statement`, prepared from `sql` on the connection of bank `bank`,
  // for the next take, in place of what the bank kept before. It is reset
  // first, so that it holds no read of its own (a read transaction that the
  // connection keeps, as a read-only storage's does, stays).
  // An empty statement is not kept.
  void giveBack(int bank, const std::string& sql, migrel::SqliteStatement statement);
  // Finalizes every kept statement: required before their connections close.
  void clear();

 private:
  std::mutex mutex_;
  std::array<std::string, CZRStorage::kBankCount> sql_;                     // guarded by mutex_
  std::array<migrel::SqliteStatement, CZRStorage::kBankCount> statements_;  // guarded by mutex_
};

}  // namespace migrel
