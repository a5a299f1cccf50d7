// What a running 5.x syslog server does to its banks, for the tests and the
// benchmark of reading a storage along with it (convert --live): messages
// go into the given banks one after another, round the banks, each insert a
// transaction of its own (the banks' triggers count it), through the
// engine's own locking with a busy timeout, as the server writes them.
//
// It measures what a reader costs the writer: the longest an insert waited
// for another connection's lock, the longest an insert took in all, and the
// inserts that failed with SQLITE_BUSY once the busy timeout was over.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace migrel::tools {

struct ServerWriterSettings {
  std::filesystem::path folder;    // the 5.x storage folder
  std::vector<std::string> banks;  // bank files to write, e.g. "info.bank"
  // Messages per second over all banks; 0: one after another, as fast as
  // they commit.
  int perSecond = 0;
  // Tm of the first message; each next one is a tick later (so it is unique
  // in every bank). Source `source` (a Sources.Id of the storage).
  std::int64_t firstTime = 0;
  std::int64_t source = 1;
  // How long an insert waits for another connection's lock before it fails
  // with SQLITE_BUSY.
  std::chrono::milliseconds busyTimeout{2000};
};

struct ServerWriterFigures {
  std::int64_t inserted = 0;                 // committed messages, all banks
  std::vector<std::int64_t> perBank;         // committed messages, in the order of `banks`
  std::int64_t busy = 0;                     // inserts that failed with SQLITE_BUSY
  std::int64_t failed = 0;                   // inserts that failed otherwise
  std::string firstFailure;                  // the engine's text of the first failure
  std::chrono::nanoseconds longestWait{};    // longest wait for a lock within one insert
  std::chrono::nanoseconds longestInsert{};  // longest insert, commit included
  std::int64_t lastTime = 0;                 // Tm of the last message committed
};

class ServerWriter {
 public:
  // Opens the banks (journal mode as the files have it); throws
  // std::runtime_error naming the file when one cannot be opened.
  explicit ServerWriter(ServerWriterSettings settings);
  // Stops the writing thread when it runs, then closes the banks.
  ~ServerWriter();
  ServerWriter(const ServerWriter&) = delete;
  ServerWriter& operator=(const ServerWriter&) = delete;

  // Starts writing on a thread of its own.
  void start();
  // Blocks until at least `count` messages in all have been committed (or
  // the writing stopped on a failure).
  void waitForInserted(std::int64_t count);
  // Stops writing after the insert under way and returns the figures.
  ServerWriterFigures stop();
  // The figures so far.
  ServerWriterFigures figures() const;

 private:
  struct Bank;
  void run();
  // Inserts message `n` into `bank`; the engine's result code.
  int insert(Bank& bank, std::int64_t n);
  static int onBusy(void* self, int tries);

  ServerWriterSettings settings_;
  std::vector<std::unique_ptr<Bank>> banks_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ServerWriterFigures figures_;  // guarded by mutex_
};

}  // namespace migrel::tools
