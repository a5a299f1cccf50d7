// Stores syslog messages in the day folders and data files of a 6.2 storage.
//
// One day folder and one data file are open at a time; a message of another
// period closes the current file (committing it) and opens or creates the file
// of its own period. Insertions are batched in a transaction that the first
// successful write at least flushIntervalMs after its BEGIN commits, together
// with the file's Stats counters. A background thread applies the storage's
// retention limits while the writer is open. Every event is logged through the
// default logger with the prefix "[Writer] ".
//
// Thread safety: open, write, close and abandonedMessages are called by one
// thread at a time. The retention thread shares only the settings, the zone
// and the paths of the writer's day folder and open data file, which it never
// deletes.
#pragma once

#include <date/tz.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "model/syslog_message.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_statement.h"
#include "writer/file_stats.h"
#include "writer/writer_clock.h"
#include "writer/writer_settings.h"

namespace syslog {

class StorageWriter {
 public:
  // A closed writer with default settings, timed by the system clock.
  StorageWriter();
  // The same, timed by `clock` (tests drive the commit rule and the retention
  // schedule through it).
  explicit StorageWriter(std::shared_ptr<WriterClock> clock);
  // Closes the writer.
  ~StorageWriter();

  StorageWriter(const StorageWriter&) = delete;
  StorageWriter& operator=(const StorageWriter&) = delete;

  // Opens the writer on `settings.storageFolder` with `zone` as the storage
  // zone (not owned; it must outlive the writer's open period) and starts the
  // retention thread, whose first pass runs at once. An open writer is closed
  // first. Requires 1 <= hoursPerFile <= 24. Returns true; throws
  // std::system_error when the thread cannot be started (the writer is then
  // open without retention, and close() still works).
  bool open(const WriterSettings& settings, const date::time_zone* zone);

  // Inserts `message` into the data file of its period. True once the row is
  // in the file's open transaction (or committed); false when the writer is
  // closed or the message could not be stored -- also when this write's commit
  // failed, which loses the whole transaction (the earlier messages of it are
  // counted by abandonedMessages()). An insertion error that rolls back the
  // transaction (interrupt, full disk, I/O error, no memory) likewise loses
  // its earlier messages; the next write begins a new transaction. The message's texts are bound
  // without copying and not referenced after the call.
  bool write(const SyslogMessage& message);

  // Commits and closes the open data file, stops and joins the retention
  // thread. Harmless on a closed writer; never fails.
  void close();

  // Messages whose write returned true but which were lost afterwards because
  // the COMMIT of their transaction failed (at a later write, a change of data
  // file or close), or because a later failed insertion made SQLite roll the
  // transaction back. Counts over the writer's whole life.
  std::uint64_t abandonedMessages() const { return abandonedMessages_; }

  // One retention pass over the storage as of `now` (see runRetentionPass);
  // the writer's open data file is treated as undeletable (EBUSY). Changes
  // nothing in the writer; throws nothing. Requires an open writer.
  void runRetention(std::chrono::system_clock::time_point now);

  bool isOpen() const { return isOpen_; }

 private:
  using TimePoint = WriterClock::TimePoint;

  void retentionLoop();
  void reportFailure(const std::string& text);

  // Makes `day`'s folder the current one, creating it (with its hpf file)
  // when missing. False, with no folder current, when it cannot be created.
  bool openDayFolder(std::int32_t day);
  // Forgets the current day folder and withdraws it from retention's view.
  void leaveDayFolder();
  bool openPeriodFile(std::int32_t periodStart);
  bool openDataFile();
  bool createDataFile();
  void closeDataFile();
  // When SQLite has rolled back the transaction believed open (an error of a
  // step can end it), forgets it: its messages are added to
  // abandonedMessages_ and its pending Stats counts are dropped. True when
  // that happened.
  bool settleRolledBackTransaction();
  // Commits an open transaction when flushIntervalMs has passed since its
  // BEGIN or when `force`d. False when the COMMIT failed (its messages are
  // then added to abandonedMessages_). A transaction that SQLite has already
  // rolled back is settled instead of committed (true).
  bool commitIfDue(bool force);
  void saveStats();
  void loadStats();
  std::int64_t nextKey(std::int64_t time);

  // Publish (or, with an empty path, withdraw) the data file and the day
  // folder in use, under the lock that retention holds while it checks and
  // deletes a file or a folder.
  void publishOpenFile(const std::filesystem::path& path);
  void publishOpenFolder(const std::filesystem::path& folder);
  // Retention's deleter: refuses the published data file (EBUSY).
  bool deleteUnlessOpen(const std::filesystem::path& path, std::error_code& error);
  // Retention's folder remover: keeps the published day folder and the folder
  // of the published data file, even when they hold no data file yet.
  void removeFolderUnlessOpen(const std::filesystem::path& folder);

  std::shared_ptr<WriterClock> clock_;
  bool isOpen_ = false;
  WriterSettings settings_;
  const date::time_zone* storageZone_ = nullptr;

  std::optional<std::int32_t> currentDay_;
  std::filesystem::path folderPath_;
  std::uint8_t folderHoursPerFile_ = 24;
  std::optional<std::int32_t> currentPeriod_;
  std::filesystem::path filePath_;
  SqliteDatabase connection_;
  SqliteStatement insertStatement_;
  std::optional<TimePoint> transactionStart_;
  std::uint64_t transactionMessages_ = 0;  // rows inserted since the BEGIN
  bool beginFailed_ = false;
  int lastWriteError_ = 0;
  std::int64_t tmBase_ = 0;
  std::int64_t tmOffset_ = 0;
  // Local hour of the last message looked up, valid for the storage times
  // [cachedHourStart_, cachedHourEnd_) (a LocalHourSpan).
  std::optional<std::int32_t> cachedHour_;
  std::int64_t cachedHourStart_ = 0;
  std::int64_t cachedHourEnd_ = 0;
  FileStats stats_;
  std::uint64_t abandonedMessages_ = 0;

  std::mutex openFileMutex_;
  std::filesystem::path openFile_;    // guarded by openFileMutex_
  std::filesystem::path openFolder_;  // guarded by openFileMutex_

  std::thread retentionThread_;
  std::condition_variable wake_;
  std::mutex waitMutex_;
  std::atomic<bool> stopRequested_{false};
  TimePoint lastRetentionRun_{};  // epoch = never; retention thread only while it runs
};

}  // namespace syslog
