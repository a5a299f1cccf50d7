// The busy handler of a connection that reads a file other programs write:
// a read that meets another connection's lock waits for it, for a bounded
// time, instead of failing at once. A lock is no damage; once the wait is
// over the read fails with SQLITE_BUSY, and the caller names the holder.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>

namespace migrel {

// How long a read waits for another connection's lock, and whom it tells.
struct LockWait {
  std::chrono::milliseconds limit{10000};
  // The pause between two tries: a writer of the 5.x server holds its lock
  // for milliseconds. A reader that meets the lock often (one that reads
  // along with the server) pauses less, so as not to lose a pause each time.
  std::chrono::microseconds pause{5000};
  // Called on the waiting thread, once per wait, when a read first has to
  // wait for a lock; with the file's name (UTF-8). May be empty.
  std::function<void(const std::string& file)> onWait;
};

class BoundedBusyWait {
 public:
  // Waits as `wait` says for the locks met on `file`.
  BoundedBusyWait(LockWait wait, std::string file);
  BoundedBusyWait(const BoundedBusyWait&) = delete;
  BoundedBusyWait& operator=(const BoundedBusyWait&) = delete;

  // Makes this the busy handler of `db`. This object must outlive every use
  // of `db` (its owner closes the connection first).
  void install(sqlite3* db);

  const LockWait& wait() const { return wait_; }
  // Whether a lock met is waited for (the default) or fails at once with
  // SQLITE_BUSY, not counted as a wait.
  void allowWaiting(bool allowed) { mayWait_ = allowed; }
  // How long all waits on this connection took so far, in all.
  std::chrono::steady_clock::duration waited() const { return waited_; }

 private:
  // SQLite's busy callback: `tries` is 0 at the start of each wait.
  static int onBusy(void* self, int tries);

  LockWait wait_;
  std::string file_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::duration waited_{};
  bool mayWait_ = true;
};

}  // namespace migrel
