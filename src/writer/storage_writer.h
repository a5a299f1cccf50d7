// Stores syslog messages in the day folders and data files of a 6.2 storage.
//
// One day folder and one data file are open at a time; a message of another
// period closes the current file (committing it) and opens or creates the file
// of its own period. Insertions are batched in a transaction that the first
// successful write (or stretch of writes) at least flushIntervalMs after its BEGIN
// commits, together with the file's Stats counters. A background thread applies the storage's
// retention limits while the writer is open, unless its settings turn it
// off. Every event is logged through the default logger with the prefix
// "[Writer] ".
//
// Thread safety: open, write, writeStretch, close, abandonedMessages and
// fileFailures are called by one thread at a time. The retention thread shares only the
// settings, the zone and the paths of the writer's day folder and open data
// file, which it never deletes; the finishing thread only the files left.
//
// The writer coordinates its parts, each with a job of its own:
//   LocalHourCache   storage time -> local hour of the storage zone
//   DayFolder        local hour -> day folder (created with its hpf) and period
//   DataFile         the open data file: connection, transaction, Stats
//   FileFinisher     indexes and checkpoint of the files left, on a thread of a bulk load
//   KeySequence      the unique Tm keys
//   PathsInUse       what retention must not delete while the writer uses it
//   RetentionWorker  the background thread that runs the retention passes
#pragma once

#include <date/tz.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/syslog_message.h"
#include "platform/file_system.h"
#include "writer/ahead_flusher.h"
#include "writer/data_file.h"
#include "writer/day_folder.h"
#include "writer/file_finisher.h"
#include "writer/key_sequence.h"
#include "writer/local_hour_cache.h"
#include "writer/paths_in_use.h"
#include "writer/retention_worker.h"
#include "writer/writer_clock.h"
#include "writer/writer_settings.h"

namespace migrel {

class StorageWriter {
 public:
  // A closed writer with default settings, timed by the system clock.
  StorageWriter();
  // The same, timed by `clock` (tests drive the commit rule and the retention
  // schedule through it), creating and removing folders and files through
  // `files` (not owned; it must outlive the writer).
  explicit StorageWriter(std::shared_ptr<WriterClock> clock,
                         FileSystem& files = FileSystem::standard());
  // Closes the writer.
  ~StorageWriter();

  StorageWriter(const StorageWriter&) = delete;
  StorageWriter& operator=(const StorageWriter&) = delete;

  // Opens the writer on `settings.storageFolder` with `zone` as the storage
  // zone (not owned; it must outlive the writer's open period) and, when
  // `settings.runsRetention`, starts the retention thread, whose first pass
  // runs at once. An open writer is closed first. Requires
  // 1 <= hoursPerFile <= 24. Returns true; throws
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

  // What writeStretch did: messages[0, stored) were stored, each as a write()
  // returning true; when `failed`, messages[stored] was not (as a write()
  // returning false). The messages after those were not looked at.
  struct StretchOutcome {
    std::size_t stored = 0;
    bool failed = false;
  };

  // Writes `messages` from the first on as write() would one after the other
  // -- the same rows, keys, Stats, files, lines and failures -- and stops
  // after the first message that is not stored, and after the first that
  // adds to fileFailures() or abandonedMessages(), so that a caller who looks
  // at those after each call sees them at the message where write() would
  // have shown them. The messages of one data file that follow each other
  // are inserted with one statement (see DataFile::writeStretch), and the commit
  // rule is looked at after them: callers hand over short stretches (a few
  // thousand messages at most), so that a commit is not late by more than a
  // few milliseconds. An outcome with nothing stored and nothing failed
  // only for no messages. The texts are not copied and not referenced after
  // the call.
  StretchOutcome writeStretch(std::span<const SyslogMessage> messages);

  // Commits and closes the open data file, waits until every file left is
  // finished (see takeLeftFiles), stops and joins a retention thread, and, for a bulk load (see
  // WriterSettings), flushes the storage folder's file system to disk ("[Writer] Failed to flush
  // the storage to disk: {}. {}" and a kFlush failure naming the folder when that fails). Harmless
  // on a closed writer; never fails.
  void close();

  // Messages whose write returned true but which were lost afterwards because
  // the COMMIT of their transaction failed (at a later write, a change of data
  // file or close), or because a later failed insertion made SQLite roll the
  // transaction back. Counts over the writer's whole life.
  std::uint64_t abandonedMessages() const { return file_.abandonedMessages(); }

  // Where the messages of abandonedMessages() were lost: each run counts the
  // `count` messages stored (write() answered true, or counted in a
  // StretchOutcome's `stored`) right before the `end`-th stored one (0-based,
  // over the writer's whole life; end - count is the first of them). Oldest
  // first; their counts add up to abandonedMessages().
  struct AbandonedRun {
    std::uint64_t end = 0;
    std::uint64_t count = 0;
    bool operator==(const AbandonedRun&) const = default;
  };
  const std::vector<AbandonedRun>& abandonedRuns() const { return abandonedRuns_; }
  // Messages stored over the writer's whole life, as counted for
  // abandonedRuns().
  std::uint64_t storedMessages() const { return storedMessages_; }
  // The latest stored messages that a failure may still lose (those of the
  // open transaction); the ones before them are committed or abandoned.
  std::uint64_t pendingMessages() const { return file_.pendingMessages(); }

  // Failures of data files over the writer's whole life, oldest first, each
  // naming its file (see FileFailure): among them those that no write
  // answers, such as a failed checkpoint when a file is closed.
  const std::vector<FileFailure>& fileFailures() const { return file_.failures(); }

  // The data files the writer left since the last call, oldest first: for
  // another period, after a failed commit, or at close. A file left may be
  // entered again later (and then left again).
  // A bulk-loading writer finishes the files it leaves (their indexes, the
  // checkpoint) on a thread of its own while it writes on: a file counts as
  // left once it is finished, and the failures of finishing it are kept in
  // fileFailures() at the next writeStretch, takeLeftFiles or close (a
  // conversion writes in stretches, and takes the left files after each batch).
  std::vector<std::filesystem::path> takeLeftFiles();

  // A checkpoint of a bulk load with checkpoints (WriterSettings): commits
  // the open data file's transaction, waits until every file left is
  // finished (FileFinisher) and writes to disk every data file the writer
  // has written into since the last checkpoint and the folders that name
  // them. Once it returns committed and without a flush error, every message
  // stored before the call is on disk, and only the open data file
  // (openDataFile) is written after it until another file is entered. A
  // failed commit abandons its messages as a failed write's commit does
  // (abandonedMessages(), fileFailures()) and closes the file; nothing is
  // flushed then. Requires an open writer.
  struct Durability {
    bool committed = true;
    std::error_code flush;  // the flush's error
    bool durable() const { return committed && !flush; }
  };
  Durability makeDurable();

  // The state of the Tm keys after the last message stored, and the same
  // put back into a writer that goes on where another one stopped (before
  // its first write).
  const KeySequence::State& keyState() const { return keys_.state(); }
  // The data file open for writing, as "YYYY-MM-DD/YYYY-MM-DD-HH.zrd"
  // below the storage folder; empty when none is.
  std::string openDataFile() const;
  // The messages the open data file holds (0 when none is open).
  std::int64_t openDataFileRows() const { return openFile_.empty() ? 0 : file_.storedRows(); }
  void restoreKeys(const KeySequence::State& state) { keys_.restore(state); }

  // One retention pass over the storage as of `now` (see runRetentionPass);
  // the writer's open data file is treated as undeletable (EBUSY). Changes
  // nothing in the writer; throws nothing. Requires an open writer.
  void runRetention(std::chrono::system_clock::time_point now);

  bool isOpen() const { return isOpen_; }

 private:
  // Leaves the open data file: commits and closes it, withdraws it from
  // retention's view.
  void closeDataFile();
  // Makes the data file of storage time `time` the open one, closing another
  // and entering its day folder. False when that file cannot be opened.
  bool enterFileOf(std::int64_t time);
  // True when storage time `time` belongs to the open data file.
  bool isInOpenFile(std::int64_t time);
  // Writes messages one by one, up to the first that is not stored or that
  // the caller must hear of (see writeStretch).
  StretchOutcome writeEach(std::span<const SyslogMessage> messages);
  // What a caller of writeStretch must hear of once it changes: the failures kept
  // and the messages abandoned so far.
  using Reportable = std::pair<std::size_t, std::uint64_t>;
  Reportable reportable() const { return {file_.failures().size(), file_.abandonedMessages()}; }
  // Opens or creates the data file of `period` in the current day folder.
  // When the file cannot be opened or created, the day folder is left too,
  // so the next write looks at it afresh (it may have been removed from
  // outside).
  bool openPeriodFile(std::int32_t period);
  // Keeps the messages abandoned since the data file counted `before` as
  // one run ending at stored message `end`.
  void noteAbandoned(std::uint64_t before, std::uint64_t end);
  // The flush of close() after a bulk load.
  void flushToDisk();
  // Starts the finishing thread for a bulk load without retention.
  void startFinisher();
  // Takes over what the finisher has finished: left files (handed to the
  // flusher) and failures.
  void collectFinished();

  std::shared_ptr<WriterClock> clock_;
  FileSystem& files_;
  bool isOpen_ = false;
  WriterSettings settings_;
  const date::time_zone* storageZone_ = nullptr;
  LocalHourCache hours_;
  PathsInUse pathsInUse_{files_};
  DayFolder folder_{pathsInUse_, files_};
  DataFile file_{*clock_, files_};
  FileFinisher finisher_;
  std::filesystem::path openFile_;  // the data file open now, if any
  std::vector<std::filesystem::path> leftFiles_;
  // The data files opened for writing since the last makeDurable, to flush
  // where flushing goes file by file.
  std::vector<std::filesystem::path> writtenSinceDurable_;
  // Flushes the files left by a bulk load while the next are written, where
  // the final flush goes file by file.
  AheadFlusher flusher_{files_};
  KeySequence keys_;
  std::uint64_t storedMessages_ = 0;
  std::vector<AbandonedRun> abandonedRuns_;
  // Last: its thread uses the members above and is stopped first.
  RetentionWorker retention_{*clock_};
};

}  // namespace migrel
