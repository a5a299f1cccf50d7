// The data file a writer fills: its connection, its insert statements (one
// row, or a stretch of rows: see StretchInsert), the transaction that batches the
// insertions, and its Stats counters.
//
// Commit rule: the first insertion after the file is opened (or after a
// commit) begins a transaction; the first successful insertion at least the
// flush interval after that BEGIN commits it, together with the Stats counts
// of its rows, and so does closing the file. A transaction that does not
// reach the file -- its COMMIT failed, or an insertion error made SQLite roll
// it back -- loses its messages; those that had been reported as stored are
// counted by abandonedMessages(). Every failure of the file that the user
// must hear of -- creation, opening, insertion, commit -- is kept in
// failures(), and so are those of finishing it (indexes, checkpoint) once
// the FileFinish of leave() has run: close() keeps them itself.
//
// One thread at a time; the connection is opened in SQLite's no-mutex mode.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/syslog_message.h"
#include "platform/entry_kind.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_statement.h"
#include "writer/data_file_format.h"
#include "writer/file_failure.h"
#include "writer/file_finish.h"
#include "writer/file_stats.h"
#include "writer/key_sequence.h"
#include "writer/stretch_insert.h"
#include "writer/writer_clock.h"

namespace migrel {

class DataFile {
 public:
  enum class WriteResult {
    kStored,        // the row is in the open transaction (or committed)
    kFailed,        // the row could not be inserted; the file stays open
    kCommitFailed,  // inserted, but the commit it triggered failed: the file must be closed
  };

  // `clock` (not owned) dates the BEGIN of each transaction and decides when
  // it is due; a half-created file and the "-shm" file of a closed one are
  // deleted through `files` (not owned).
  explicit DataFile(WriterClock& clock, FileSystem& files = FileSystem::standard())
      : clock_(clock), files_(files) {}
  // Closes the file.
  ~DataFile() { close(); }

  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens the data file at `path` read-write, or creates it with its tables
  // when it does not exist, and applies the data-file pragmas for `access`
  // (see applyDataFilePragmas); an existing file's Stats rows are loaded so
  // that counting goes on from them. A created file gets its two indexes when
  // it is closed (as does an existing one that lacks them: its writer never
  // closed it), so a closed file holds the whole data-file schema and a file
  // opened again keeps its indexes up row by row. Logs
  // "[Writer] File has been opened|created: {}" at debug level. False, with
  // nothing open, on "Failed to open file: {}. Error {}: {}", "Failed to
  // create file: {}. Error {}: {}" or "Failed to create file structure.
  // Error {}: {}" (the half-created file and its companions are deleted).
  // Right before SQLite opens the path, neither its day folder nor the path
  // itself may be a symbolic link (SQLite would follow it), nor the path a
  // device or pipe: otherwise the file is refused, logged as "Failed to
  // open|create file: {}. {Cause}." and kept in failures() with the cause,
  // which names the entry. So is every file once `storage` (the storage
  // folder as held, not owned; may be null) is no longer at its path: the
  // cause then names the storage folder and says it was replaced; looked at
  // again once SQLite opened the file and its log, before any row. With
  // `storage`, SQLite creates and opens the file and its companions beneath
  // the folder held (HeldFolder::sqliteVfsName), so that a link that takes
  // a place between the look and the open is refused too, and named as the
  // look names it. Requires a closed file.
  bool open(const std::filesystem::path& path, std::chrono::milliseconds flushInterval,
            DataFileAccess access = DataFileAccess::kShared, const HeldFolder* storage = nullptr);

  // Prepares the insert statements (persistent, under the busy rule) and
  // makes `period` the file's period. False on "Failed to prepare statements
  // (OpenDataFile)": the file stays open without a period. When only the
  // statement of stretches cannot be prepared, writeStretch answers kFailed.
  bool prepareInsert(std::int32_t period);

  // Inserts `message` under the next key of `keys`, moving on to the next
  // free key while the key is taken (at most 1000 times); the texts are bound
  // without copying. A failed insertion logs "Failed to write syslog message
  // to file. Error {}: {}" once per distinct code in a row, and the first
  // success after it "[Writer] Syslog message has been written to file
  // (error recovery)." at debug level. A stored row is counted in Stats
  // (keys originator * 8 + severity and severity), then the transaction is
  // committed when due. Requires a prepared file.
  WriteResult write(const SyslogMessage& message, KeySequence& keys);

  // Inserts `messages`, in their order, with one statement (see StretchInsert):
  // the same rows under the same keys, the same Stats counts and the same
  // lines as write() for each of them one after the other when none fails,
  // except that the commit rule is looked at once, after the last (callers
  // keep stretches short). kStored: every row is in. kFailed: no row of the stretch
  // is in, `keys` is as before, and the messages are for write() one by one,
  // which reports the one that fails as it always does; when the failure
  // rolled back the transaction, its earlier messages are abandoned with the
  // lines of a failed write(). kCommitFailed: every row was inserted, but the
  // commit due after them failed, taking the transaction with it; the last
  // message counts as failed (not in abandonedMessages()), the others as
  // abandoned, and the file must be closed. Requires a prepared file and at
  // least one message.
  WriteResult writeStretch(std::span<const SyslogMessage> messages, KeySequence& keys);

  // Commits an open transaction (forced), writes the counts of a file whose
  // BEGIN had failed, releases the insert statements and hands the rest of
  // closing -- the pending indexes, the checkpoint, the connection and the
  // "-shm" file -- to the FileFinish returned, whose failures the caller
  // keeps (keepFailure). Afterwards the object is closed and can open
  // another file; the returned one must be finished before this object (or
  // anything else) opens the same file again. Harmless on a closed file
  // (nothing pending).
  FileFinish leave();
  // Commits the open transaction now, whatever the flush interval says; true
  // when there was none or it committed. False when the COMMIT failed: its
  // messages are abandoned (abandonedMessages()) and the file must be closed.
  bool commitNow() { return commitIfDue(true); }

  // leave(), then the FileFinish run at once, its failures kept: the file's
  // rows and indexes are complete and its -wal file empty (see FileFinish).
  void close();

  // The messages the file holds by its Stats (the open transaction's too).
  std::int64_t storedRows() const { return stats_.total(); }

  // The file's period; none before prepareInsert succeeded and once closed.
  const std::optional<std::int32_t>& period() const { return period_; }
  // Messages lost with their transaction over this object's whole life.
  std::uint64_t abandonedMessages() const { return abandonedMessages_; }
  // Messages stored in the open transaction, which its failure would lose
  // (the latest ones stored); 0 without one.
  std::uint64_t pendingMessages() const { return transactionStart_ ? transactionMessages_ : 0; }
  // Failures over this object's whole life, oldest first. A failure equal to
  // the one before it (same file, step and code, as when every message
  // retries a file that cannot be created) is kept once.
  const std::vector<FileFailure>& failures() const { return failures_; }
  // Adds `failure` to failures(), unless it equals the last one: for a
  // failure of the storage around the file (its final flush to disk).
  void keepFailure(FileFailure failure);

 private:
  // Why the file at path_ (of kind `file`, links not followed) is not
  // opened: the storage folder replaced, the day folder or the file a link,
  // the file a device or pipe; empty when nothing stands in the way.
  std::string refusalCause(EntryKind file) const;
  // After SQLite failed to open the file: when refusalCause now names a
  // cause, closes the connection, keeps the failure of `step` with it
  // (refuse) and answers true.
  bool refuseReplaced(FileFailure::Step step);
  // Keeps the failure of the file at path_, refused at `step` for `cause`
  // before SQLite opened it, and logs it.
  void refuse(FileFailure::Step step, const std::string& cause);
  bool openExisting();
  bool create();
  // After SQLite opened the file, and after it opened its log: true while
  // the held storage
  // folder (if any) is still at its path; else closes the connection, keeps
  // the failure of `step` (refuse) and answers false.
  bool isStillInStorage(FileFailure::Step step);
  // A page cache of 16 MB for the open connection.
  void enlargePageCache();
  void beginIfNeeded();
  int insert(const SyslogMessage& message, KeySequence& keys);
  // Logs and keeps a failed insertion's code `rc`, once per distinct code in
  // a row.
  void reportWriteFailure(int rc);
  // Counts `message` in Stats and in the open transaction; logs the recovery
  // after failed insertions.
  void countStored(const SyslogMessage& message);
  // The commit rule after stored rows: kCommitFailed (the last message is
  // then reported by its failed write, not abandoned) or kStored.
  WriteResult commitAfterStored();
  // When SQLite has rolled back the transaction believed open (an error of a
  // step can end it), forgets it: its messages are added to
  // abandonedMessages_ and its pending Stats counts are dropped. True when
  // that happened.
  bool settleRolledBackTransaction();
  // Commits an open transaction when the flush interval has passed since its
  // BEGIN or when `force`d. False when the COMMIT failed (its messages are
  // then added to abandonedMessages_). A transaction that SQLite has already
  // rolled back is settled instead of committed (true).
  bool commitIfDue(bool force);
  void saveStats();
  void loadStats();
  // Keeps a failure of `step` with SQLite code `code` (and `cause`, when it
  // was no failure of SQLite's) on the file at path_.
  void recordFailure(FileFailure::Step step, int code, std::string cause = {});

  WriterClock& clock_;
  FileSystem& files_;
  std::chrono::milliseconds flushInterval_{0};
  std::filesystem::path path_;
  const HeldFolder* storage_ = nullptr;  // the storage folder as held, or null
  std::optional<std::int32_t> period_;
  SqliteDatabase connection_;
  SqliteStatement insertStatement_;
  StretchInsert stretchInsert_;
  std::optional<WriterClock::TimePoint> transactionStart_;
  std::uint64_t transactionMessages_ = 0;  // rows inserted since the BEGIN
  bool beginFailed_ = false;               // no further BEGIN is tried until the file is closed
  DataFileAccess access_ = DataFileAccess::kShared;
  bool indexesPending_ = false;  // the file lacks indexes that its finish creates
  int lastWriteError_ = 0;       // code of the last failed insertion, 0 after a success
  FileStats stats_;
  std::uint64_t abandonedMessages_ = 0;
  std::vector<FileFailure> failures_;
};

}  // namespace migrel
