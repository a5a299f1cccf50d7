#include "writer/data_file.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <system_error>
#include <utility>

#include "platform/entry_kind.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "text/utf8.h"
#include "writer/data_file_format.h"
#include "writer/storage_layout.h"
#include "writer/writer_log.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// Rows tried above a taken Tm key before an insertion gives up.
constexpr int kMaxKeyRetries = 1000;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// Why nothing is opened through the path of `storage` (may be null): it no
// longer leads to the folder held. Empty while it does.
std::string replacedStorageCause(const HeldFolder* storage) {
  if (storage == nullptr || storage->isStillAtItsPath()) return {};
  return fmt::format(
      "the storage folder {} has been replaced since the writing began (moved, removed or "
      "swapped for a link), and what its path leads to now is not written into",
      toUtf8(storage->path()));
}

// The VFS that opens the file and its companions beneath the storage folder
// held (never through a link that took a folder's place); SQLite's default
// without a hold.
const char* vfsBelow(const HeldFolder* storage) {
  return storage != nullptr ? storage->sqliteVfsName() : nullptr;
}

}  // namespace

bool DataFile::open(const fs::path& path, std::chrono::milliseconds flushInterval,
                    DataFileAccess access, const HeldFolder* storage) {
  path_ = path;
  flushInterval_ = flushInterval;
  access_ = access;
  storage_ = storage;
  // Looked at right before SQLite opens the file, so that a day folder or
  // data file replaced by a link is refused by name. Without a hold SQLite
  // opens by the path and would follow a link; with one it opens beneath
  // the folder held and refuses a link that took a place since.
  const EntryKind file = entryKindOf(path_, false);
  const bool exists = file != EntryKind::Missing;
  const std::string cause = refusalCause(file);
  if (!cause.empty()) {
    refuse(exists ? FileFailure::Step::kOpen : FileFailure::Step::kCreate, cause);
  } else if (exists ? openExisting() : create()) {
    return true;
  }
  path_.clear();
  return false;
}

std::string DataFile::refusalCause(EntryKind file) const {
  std::string cause = replacedStorageCause(storage_);
  // (Other entries that are no folder or no file fail in SQLite's open.)
  if (!cause.empty()) {
    // What the path leads to now is not looked into.
  } else if (entryKindOf(path_.parent_path(), false) == EntryKind::Link) {
    cause = fmt::format("its day folder {} is a symbolic link, which is not followed",
                        toUtf8(path_.parent_path()));
  } else if (file == EntryKind::Link) {
    cause = "it is a symbolic link, which is not followed";
  } else if (file != EntryKind::Missing && file != EntryKind::RegularFile &&
             file != EntryKind::Folder) {
    cause = "it is not a regular file";  // a device or pipe must not be written into
  }
  return cause;
}

bool DataFile::refuseReplaced(FileFailure::Step step) {
  const std::string cause = refusalCause(entryKindOf(path_, false));
  if (cause.empty()) return false;
  connection_.reset();
  refuse(step, cause);
  return true;
}

void DataFile::refuse(FileFailure::Step step, const std::string& cause) {
  std::string sentence = cause;
  sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  reportWriterFailure(fmt::format("Failed to {} file: {}. {}.",
                                  step == FileFailure::Step::kOpen ? "open" : "create",
                                  toUtf8(path_), sentence));
  recordFailure(step, SQLITE_CANTOPEN, cause);
}

bool DataFile::isStillInStorage(FileFailure::Step step) {
  const std::string cause = replacedStorageCause(storage_);
  if (cause.empty()) return true;
  // Replaced while SQLite opened it: the file may lie where the path led
  // then, and is neither written nor deleted through it.
  connection_.reset();
  refuse(step, cause);
  return false;
}

void DataFile::enlargePageCache() {
  // SQLite's default cache (2 MB) is smaller than the pages a filling file
  // keeps touching (the end of Syslogs and one leaf per Orig/Sev insertion
  // point of both indexes), so pages would be spilled to the WAL and read
  // back again and again. Only this connection's memory changes, not the
  // file; a failure leaves the default.
  sqlite3_exec(connection_.get(), "PRAGMA cache_size=-16384;", nullptr, nullptr, nullptr);
}

bool DataFile::openExisting() {
  int rc = SQLITE_OK;
  connection_ = SqliteDatabase::openFile(path_, kOpenFlags, rc, vfsBelow(storage_));
  // A link that took a place on the way since the look before is refused
  // by the walk beneath the folder held: named as the look would have.
  if (rc != SQLITE_OK && refuseReplaced(FileFailure::Step::kOpen)) return false;
  if (rc != SQLITE_OK) {
    reportWriterFailure(
        fmt::format("Failed to open file: {}. {}", toUtf8(path_), sqliteErrorText(rc)));
    recordFailure(FileFailure::Step::kOpen, rc);
    connection_.reset();
    return false;
  }
  spdlog::debug("[Writer] File has been opened: {}", toUtf8(path_));
  // Before the pragmas open the log beside it by its path, and after.
  if (!isStillInStorage(FileFailure::Step::kOpen)) return false;
  applyDataFilePragmas(connection_.get(), access_);
  if (!isStillInStorage(FileFailure::Step::kOpen)) return false;
  enlargePageCache();
  loadStats();
  indexesPending_ = lacksDataFileIndexes(connection_.get());
  return true;
}

bool DataFile::create() {
  int rc = SQLITE_OK;
  connection_ =
      SqliteDatabase::openFile(path_, kOpenFlags | SQLITE_OPEN_CREATE, rc, vfsBelow(storage_));
  if (rc != SQLITE_OK && refuseReplaced(FileFailure::Step::kCreate)) return false;
  if (rc != SQLITE_OK) {
    connection_.reset();
    reportWriterFailure(
        fmt::format("Failed to create file: {}. {}", toUtf8(path_), sqliteErrorText(rc)));
    recordFailure(FileFailure::Step::kCreate, rc);
    return false;
  }
  spdlog::debug("[Writer] File has been created: {}", toUtf8(path_));
  // Before the pragmas open the log beside it by its path, and after.
  if (!isStillInStorage(FileFailure::Step::kCreate)) return false;
  applyDataFilePragmas(connection_.get(), access_);
  if (!isStillInStorage(FileFailure::Step::kCreate)) return false;
  enlargePageCache();
  for (const char* sql : kDataFileTables) {
    rc = execWithRetry(connection_.get(), sql);
    if (rc != SQLITE_OK) break;
  }
  if (rc != SQLITE_OK) {
    connection_.reset();
    reportWriterFailure("Failed to create file structure. " + sqliteErrorText(rc));
    recordFailure(FileFailure::Step::kCreate, rc);
    std::error_code ignored;
    // Not through a path that leads elsewhere now.
    if (replacedStorageCause(storage_).empty()) deleteDataFile(path_, ignored, files_, storage_);
    return false;
  }
  indexesPending_ = true;
  return true;
}

bool DataFile::prepareInsert(std::int32_t period) {
  insertStatement_.reset();
  sqlite3_stmt* stmt = nullptr;
  retryWhileBusy([&] {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    return sqlite3_prepare_v3(connection_.get(), kInsertSyslogSql, -1, SQLITE_PREPARE_PERSISTENT,
                              &stmt, nullptr);
  });
  insertStatement_.reset(stmt);
  if (!insertStatement_) {
    reportWriterFailure("Failed to prepare statements (OpenDataFile)");
    return false;
  }
  stretchInsert_.prepare(connection_.get());
  period_ = period;
  return true;
}

DataFile::WriteResult DataFile::write(const SyslogMessage& message, KeySequence& keys) {
  beginIfNeeded();
  const int rc = insert(message, keys);
  if (rc != SQLITE_DONE) reportWriteFailure(rc);
  settleRolledBackTransaction();
  if (rc != SQLITE_DONE) return WriteResult::kFailed;
  countStored(message);
  return commitAfterStored();
}

DataFile::WriteResult DataFile::writeStretch(std::span<const SyslogMessage> messages,
                                             KeySequence& keys) {
  if (!stretchInsert_.prepared()) return WriteResult::kFailed;
  beginIfNeeded();
  const int rc = stretchInsert_.insert(messages, keys);
  if (rc != SQLITE_DONE) {
    // A failure that left the transaction open (a taken key, a refused row)
    // is the one-by-one writes' to report, at the message it concerns. One
    // that rolled the transaction back has already cost its earlier
    // messages: reported here, as a failed write() reports it.
    if (transactionStart_ && sqlite3_get_autocommit(connection_.get()) != 0) {
      reportWriteFailure(rc);
    }
    settleRolledBackTransaction();
    return WriteResult::kFailed;
  }
  for (const SyslogMessage& message : messages) countStored(message);
  return commitAfterStored();
}

void DataFile::reportWriteFailure(int rc) {
  if (rc == lastWriteError_) return;
  lastWriteError_ = rc;
  reportWriterFailure("Failed to write syslog message to file. " + sqliteErrorText(rc));
  recordFailure(FileFailure::Step::kWrite, rc);
}

void DataFile::countStored(const SyslogMessage& message) {
  if (transactionStart_) ++transactionMessages_;

  stats_.countMessage(static_cast<std::int64_t>(
      static_cast<std::uint32_t>(message.originator) * 8u + message.severity));
  stats_.countMessage(message.severity);

  if (lastWriteError_ != 0) {
    spdlog::debug("[Writer] Syslog message has been written to file (error recovery).");
    lastWriteError_ = 0;
  }
}

DataFile::WriteResult DataFile::commitAfterStored() {
  if (!commitIfDue(false)) {
    // The last message went down with its transaction; it is reported by the
    // failed write, the others of the transaction by abandonedMessages().
    --abandonedMessages_;
    return WriteResult::kCommitFailed;
  }
  return WriteResult::kStored;
}

void DataFile::beginIfNeeded() {
  if (transactionStart_ || beginFailed_) return;
  const int rc = execWithRetry(connection_.get(), "BEGIN;");
  if (rc == SQLITE_OK) {
    transactionStart_ = clock_.now();
    transactionMessages_ = 0;
  } else {
    // The message is still inserted, outside any transaction.
    beginFailed_ = true;
    reportWriterFailure("Failed to begin transaction. " + sqliteErrorText(rc));
  }
}

int DataFile::insert(const SyslogMessage& message, KeySequence& keys) {
  // Texts are bound in place (SQLITE_STATIC): `message` outlives the step, and
  // every parameter is bound again before the next step.
  sqlite3_stmt* stmt = insertStatement_.get();
  sqlite3_reset(stmt);
  int rc = sqlite3_bind_int64(stmt, 2, message.severity);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 3, message.facility);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 4, message.originator);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text64(stmt, 5, message.from.data(), message.from.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text64(stmt, 6, message.text.data(), message.text.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
  }
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, keys.next(message.time));
    rc = stepWithRetry(stmt);
    for (int retry = 0; rc == SQLITE_CONSTRAINT && retry < kMaxKeyRetries; ++retry) {
      sqlite3_reset(stmt);
      sqlite3_bind_int64(stmt, 1, keys.skipTaken());
      rc = stepWithRetry(stmt);
    }
  }
  sqlite3_reset(stmt);
  return rc;
}

bool DataFile::settleRolledBackTransaction() {
  // SQLite leaves autocommit mode for the length of an explicit transaction
  // and returns to it when the transaction ends, also when an error (an
  // interrupt, a full disk, an I/O error, no memory) rolled it back.
  if (!transactionStart_ || sqlite3_get_autocommit(connection_.get()) == 0) return false;
  transactionStart_.reset();
  // The pending counts include the rolled-back rows; the loaded ones are
  // those of the last commit, which the file holds.
  stats_.dropPending();
  if (transactionMessages_ > 0) {
    abandonedMessages_ += transactionMessages_;
    reportWriterFailure(
        fmt::format("The transaction has been rolled back; {} message(s) written before are lost.",
                    transactionMessages_));
    transactionMessages_ = 0;
  }
  return true;
}

bool DataFile::commitIfDue(bool force) {
  // Neither the counts nor a COMMIT may follow a transaction that is gone:
  // outside a transaction the counts would be saved for rows that are not in
  // the file.
  if (!transactionStart_ || settleRolledBackTransaction()) return true;
  if (!force && clock_.now() < *transactionStart_ + flushInterval_) return true;
  saveStats();
  const int rc = execWithRetry(connection_.get(), "COMMIT;");
  transactionStart_.reset();
  if (rc != SQLITE_OK) {
    abandonedMessages_ += transactionMessages_;
    transactionMessages_ = 0;
    reportWriterFailure("Failed to commit transaction. " + sqliteErrorText(rc));
    recordFailure(FileFailure::Step::kCommit, rc);
    return false;
  }
  transactionMessages_ = 0;
  return true;
}

void DataFile::saveStats() {
  // A failed save is not reported: the file keeps older counts, which the next
  // save of the same keys overwrites with the totals.
  SqliteStatement stmt = tryPrepareStatement(connection_.get(), kSaveStatsSql);
  if (!stmt) {
    stats_.takeChanges();
    return;
  }
  for (const FileStats::Entry& entry : stats_.takeChanges()) {
    sqlite3_bind_int64(stmt.get(), 1, entry.first);
    sqlite3_bind_int64(stmt.get(), 2, entry.second);
    if (stepWithRetry(stmt.get()) != SQLITE_DONE) return;
    sqlite3_reset(stmt.get());
  }
}

void DataFile::loadStats() {
  SqliteStatement stmt = tryPrepareStatement(connection_.get(), kLoadStatsSql);
  if (!stmt) return;
  while (stepWithRetry(stmt.get()) == SQLITE_ROW) {
    stats_.load(sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1));
  }
}

void DataFile::recordFailure(FileFailure::Step step, int code, std::string cause) {
  keepFailure(FileFailure{path_, step, code, std::move(cause)});
}

void DataFile::keepFailure(FileFailure failure) {
  if (failures_.empty() || !(failures_.back() == failure)) failures_.push_back(std::move(failure));
}

FileFinish DataFile::leave() {
  if (commitIfDue(true) && beginFailed_ && connection_) {
    // Without a transaction nothing committed the counts; they belong to this
    // file and are written before it closes (never carried into another).
    saveStats();
  }
  insertStatement_.reset();
  stretchInsert_.reset();
  FileFinish finish(std::move(connection_), std::move(path_), indexesPending_, period_.has_value(),
                    files_, storage_);
  beginFailed_ = false;
  stats_.clear();
  period_.reset();
  path_.clear();
  lastWriteError_ = 0;
  indexesPending_ = false;
  return finish;
}

void DataFile::close() {
  for (FileFailure& failure : leave().run()) keepFailure(std::move(failure));
}

}  // namespace migrel
