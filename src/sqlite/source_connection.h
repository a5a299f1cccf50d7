// A read-only connection to a database that other programs may write (a 5.x
// bank), with what keeps those writers from changing it while it is read:
// for a file in rollback-journal mode, a read transaction held from the
// opening to the closing (SQLite's shared lock: no writer can commit); for
// one in WAL mode, an exclusive lock on the file's lock bytes (no other
// connection can start reading it, which every writer must first do).
// Made by openUntouchedIfUnused.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/range_lock.h"
#include "sqlite/bounded_busy_wait.h"
#include "sqlite/sqlite_database.h"

namespace migrel {

class SourceConnection {
 public:
  // Holds nothing.
  SourceConnection() = default;
  // `wait` (may be null) is `db`'s busy handler; `keepOut` a lock held on
  // the file for as long as `db` is open. `openToWriters`: why a file that
  // needed that lock is read without it (empty when it is not).
  SourceConnection(SqliteDatabase db, std::unique_ptr<BoundedBusyWait> wait, RangeLock keepOut,
                   std::string openToWriters = {});
  // A connection with no busy handler and no lock of its own (a writer's).
  explicit SourceConnection(SqliteDatabase db) : db_(std::move(db)) {}

  sqlite3* get() const { return db_.get(); }
  explicit operator bool() const { return static_cast<bool>(db_); }
  // Whether a lock of this connection keeps other connections out of the
  // file (true for a WAL-mode file whose lock could be taken).
  bool keepsOthersOut() const { return keepOut_.held(); }
  // Why this connection reads its file without SQLite's locks and without
  // the lock that keeps writers out (it could not be taken: a read-only
  // mount, no write access), so that a writer would go unnoticed; empty
  // when it is kept from writers.
  const std::string& openToWriters() const { return openToWriters_; }
  // Whether this connection waits for a lock it meets (BoundedBusyWait::
  // allowWaiting); no effect without a busy handler.
  void allowWaiting(bool allowed) {
    if (wait_) wait_->allowWaiting(allowed);
  }
  // How long this connection waited for other connections' locks so far
  // (BoundedBusyWait::waited); zero without a busy handler.
  std::chrono::steady_clock::duration waited() const {
    return wait_ ? wait_->waited() : std::chrono::steady_clock::duration{};
  }

  // Closes the connection, then lets go of the lock.
  void reset();

 private:
  // In this order, so that the connection closes first, then its busy
  // handler goes, then the lock.
  RangeLock keepOut_;
  std::unique_ptr<BoundedBusyWait> wait_;
  SqliteDatabase db_;
  std::string openToWriters_;
};

}  // namespace migrel
