#include "writer/storage_writer.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <utility>

#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/utf8.h"
#include "writer/data_file.h"
#include "writer/retention.h"
#include "writer/storage_layout.h"
#include "writer/storage_time.h"

namespace syslog {
namespace {

namespace fs = std::filesystem;

// Rows tried above a taken Tm key before an insertion gives up.
constexpr int kMaxKeyRetries = 1000;
// Longest pause of the retention thread between two looks at its schedule.
constexpr std::chrono::milliseconds kRetentionPause{5000};

constexpr int kDataFileOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// First local hour of the period holding local hour `hour` in the folder of
// `day`. Periods are counted from the folder's midnight, so that a folder
// whose hours per file does not divide 24 still starts no period on the day
// before; for the divisors of 24 this is `hour` rounded down to a multiple.
std::int32_t periodStart(std::int32_t hour, std::int32_t day, std::uint8_t hoursPerFile) {
  const std::int64_t midnight = static_cast<std::int64_t>(day) * 24;
  return static_cast<std::int32_t>(midnight + (hour - midnight) / hoursPerFile * hoursPerFile);
}

}  // namespace

StorageWriter::StorageWriter() : StorageWriter(SystemWriterClock::instance()) {}

StorageWriter::StorageWriter(std::shared_ptr<WriterClock> clock) : clock_(std::move(clock)) {}

StorageWriter::~StorageWriter() {
  close();
}

void StorageWriter::reportFailure(const std::string& text) {
  spdlog::error("[Writer] {}", text);
}

bool StorageWriter::open(const WriterSettings& settings, const date::time_zone* zone) {
  // Opening twice would orphan the running retention thread; finish the first
  // opening properly instead.
  close();
  storageZone_ = zone;
  settings_ = settings;
  folderHoursPerFile_ = settings_.hoursPerFile;
  spdlog::debug("[Writer] Storage is limited to {} GB and/or {} days. Force flush every {} ms.",
                settings_.maxStorageGB, settings_.retentionDays, settings_.flushIntervalMs);
  isOpen_ = true;
  retentionThread_ = std::thread([this] { retentionLoop(); });
  return true;
}

void StorageWriter::retentionLoop() {
  const auto period = std::chrono::minutes(settings_.retentionCheckMinutes);
  for (;;) {
    const TimePoint now = clock_->now();
    if (lastRetentionRun_ == TimePoint{} || now >= lastRetentionRun_ + period) {
      runRetention(now);
      lastRetentionRun_ = now;
    }
    {
      std::unique_lock<std::mutex> lock(waitMutex_);
      clock_->pause(wake_, lock, kRetentionPause, stopRequested_);
    }
    if (stopRequested_) return;
  }
}

void StorageWriter::runRetention(std::chrono::system_clock::time_point now) {
  runRetentionPass(
      settings_, *storageZone_, now,
      [this](const fs::path& path, std::error_code& error) {
        return deleteUnlessOpen(path, error);
      },
      [this](const fs::path& folder) { removeFolderUnlessOpen(folder); });
}

void StorageWriter::publishOpenFile(const fs::path& path) {
  std::lock_guard<std::mutex> lock(openFileMutex_);
  openFile_ = path;
}

void StorageWriter::publishOpenFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(openFileMutex_);
  openFolder_ = folder;
}

bool StorageWriter::deleteUnlessOpen(const fs::path& path, std::error_code& error) {
  // Held across the check and the removal, so the writer cannot start using a
  // file that is being deleted: it waits and then creates the file afresh.
  std::lock_guard<std::mutex> lock(openFileMutex_);
  if (!openFile_.empty() && path.lexically_normal() == openFile_.lexically_normal()) {
    // POSIX would let the open file be unlinked under the writer's connection;
    // refuse as a platform that locks open files does.
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return false;
  }
  return deleteDataFile(path, error);
}

void StorageWriter::removeFolderUnlessOpen(const fs::path& folder) {
  // Held across the look for data files and the removal: the writer publishes
  // its day folder before it looks at it or creates a file in it, so a folder
  // found without data files here cannot gain one before it is gone.
  std::lock_guard<std::mutex> lock(openFileMutex_);
  const fs::path normal = folder.lexically_normal();
  if (!openFolder_.empty() && normal == openFolder_.lexically_normal()) return;
  if (!openFile_.empty() && normal == openFile_.parent_path().lexically_normal()) return;
  removeDayFolderIfEmptied(folder);
}

void StorageWriter::close() {
  if (!isOpen_) return;
  {
    // Taking the wait mutex orders the flag before the thread's next look at
    // it, so the notification cannot fall between its check and its wait.
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (retentionThread_.joinable()) retentionThread_.join();
  stopRequested_ = false;
  lastRetentionRun_ = TimePoint{};

  closeDataFile();
  leaveDayFolder();
  spdlog::debug("[Writer] Storage has been closed: {}", toUtf8(settings_.storageFolder));
  cachedHour_.reset();
  isOpen_ = false;
}

std::int64_t StorageWriter::nextKey(std::int64_t time) {
  if (tmBase_ <= time && time <= tmBase_ + tmOffset_) {
    ++tmOffset_;
    return tmBase_ + tmOffset_;
  }
  tmBase_ = time;
  tmOffset_ = 0;
  return time;
}

bool StorageWriter::write(const SyslogMessage& message) {
  if (!isOpen_) return false;
  const std::int64_t t = message.time;

  // The cached span never crosses an offset change, so every instant in it
  // has the cached wall-clock hour; the zone is consulted only when a message
  // leaves it.
  std::int32_t hour;
  if (cachedHour_ && cachedHourStart_ <= t && t < cachedHourEnd_) {
    hour = *cachedHour_;
  } else {
    const LocalHourSpan span = localHourSpanOf(t, *storageZone_);
    hour = span.hour;
    cachedHour_ = hour;
    cachedHourStart_ = span.start;
    cachedHourEnd_ = span.end;
  }

  const auto day = static_cast<std::int32_t>(floorDiv(hour, 24));
  if (!(currentDay_ == day && currentPeriod_ &&
        periodStart(hour, day, folderHoursPerFile_) == *currentPeriod_)) {
    closeDataFile();
    if (!openDayFolder(day)) return false;
    if (!openPeriodFile(periodStart(hour, day, folderHoursPerFile_))) return false;
  }

  sqlite3* db = connection_.get();
  if (!transactionStart_ && !beginFailed_) {
    const int rc = execWithRetry(db, "BEGIN;");
    if (rc == SQLITE_OK) {
      transactionStart_ = clock_->now();
      transactionMessages_ = 0;
    } else {
      beginFailed_ = true;
      reportFailure("Failed to begin transaction. " + sqliteErrorText(rc));
    }
  }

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
    sqlite3_bind_int64(stmt, 1, nextKey(t));
    rc = stepWithRetry(stmt);
    for (int retry = 0; rc == SQLITE_CONSTRAINT && retry < kMaxKeyRetries; ++retry) {
      sqlite3_reset(stmt);
      ++tmOffset_;
      sqlite3_bind_int64(stmt, 1, tmBase_ + tmOffset_);
      rc = stepWithRetry(stmt);
    }
  }
  sqlite3_reset(stmt);

  const bool failed = rc != SQLITE_DONE;
  if (failed && rc != lastWriteError_) {
    lastWriteError_ = rc;
    reportFailure("Failed to write syslog message to file. " + sqliteErrorText(rc));
  }
  settleRolledBackTransaction();
  if (failed) return false;
  if (transactionStart_) ++transactionMessages_;

  stats_.countMessage(static_cast<std::int64_t>(
      static_cast<std::uint32_t>(message.originator) * 8u + message.severity));
  stats_.countMessage(message.severity);

  if (lastWriteError_ != 0) {
    spdlog::debug("[Writer] Syslog message has been written to file (error recovery).");
    lastWriteError_ = 0;
  }

  if (!commitIfDue(false)) {
    // This message went down with its transaction; it is reported by the
    // false result, the others of the transaction by abandonedMessages().
    --abandonedMessages_;
    closeDataFile();
    return false;
  }
  return true;
}

bool StorageWriter::settleRolledBackTransaction() {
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
    reportFailure(
        fmt::format("The transaction has been rolled back; {} message(s) written before are lost.",
                    transactionMessages_));
    transactionMessages_ = 0;
  }
  return true;
}

bool StorageWriter::commitIfDue(bool force) {
  // Neither the counts nor a COMMIT may follow a transaction that is gone:
  // outside a transaction the counts would be saved for rows that are not in
  // the file.
  if (!transactionStart_ || settleRolledBackTransaction()) return true;
  if (!force &&
      clock_->now() < *transactionStart_ + std::chrono::milliseconds(settings_.flushIntervalMs)) {
    return true;
  }
  saveStats();
  const int rc = execWithRetry(connection_.get(), "COMMIT;");
  transactionStart_.reset();
  if (rc != SQLITE_OK) {
    abandonedMessages_ += transactionMessages_;
    transactionMessages_ = 0;
    reportFailure("Failed to commit transaction. " + sqliteErrorText(rc));
    return false;
  }
  transactionMessages_ = 0;
  return true;
}

void StorageWriter::saveStats() {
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

void StorageWriter::loadStats() {
  SqliteStatement stmt = tryPrepareStatement(connection_.get(), kLoadStatsSql);
  if (!stmt) return;
  while (stepWithRetry(stmt.get()) == SQLITE_ROW) {
    stats_.load(sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1));
  }
}

void StorageWriter::leaveDayFolder() {
  currentDay_.reset();
  folderPath_.clear();
  folderHoursPerFile_ = settings_.hoursPerFile;
  publishOpenFolder({});
}

bool StorageWriter::openDayFolder(std::int32_t day) {
  if (currentDay_ == day) return true;
  leaveDayFolder();

  const fs::path folder = settings_.storageFolder / dayFolderName(day);
  // Published before the folder is looked at: retention removes it only
  // before this point, and then it is created afresh below.
  publishOpenFolder(folder);
  std::error_code ec;
  const char* line;
  if (fs::exists(folder, ec) && !ec) {
    folderHoursPerFile_ = readHoursPerFile(folder);
    line = "[Writer] Folder has been opened (hpf={}): {}";
  } else {
    fs::create_directory(folder, ec);
    if (ec) {
      publishOpenFolder({});
      reportFailure(fmt::format("Failed to create folder: {}. Error {}: {}", toUtf8(folder),
                                ec.value(), ec.message()));
      return false;
    }
    // A failed write leaves no usable file, and the read then gives 24.
    writeHoursPerFile(folder, settings_.hoursPerFile);
    folderHoursPerFile_ = readHoursPerFile(folder);
    line = "[Writer] Folder has been created (hpf={}): {}";
  }
  folderPath_ = folder;
  spdlog::debug(fmt::runtime(line), folderHoursPerFile_, toUtf8(folderPath_));
  currentDay_ = day;
  return true;
}

bool StorageWriter::openPeriodFile(std::int32_t period) {
  filePath_ = folderPath_ / dataFileName(period);
  publishOpenFile(filePath_);
  std::error_code ec;
  const bool exists = fs::exists(filePath_, ec) && !ec;
  if (!(exists ? openDataFile() : createDataFile())) {
    publishOpenFile({});
    filePath_.clear();
    // The folder may be what failed (removed from outside); the next write
    // looks at it afresh instead of taking it for open.
    leaveDayFolder();
    return false;
  }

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
    reportFailure("Failed to prepare statements (OpenDataFile)");
    return false;
  }
  currentPeriod_ = period;
  return true;
}

bool StorageWriter::openDataFile() {
  int rc = SQLITE_OK;
  connection_ = SqliteDatabase::open(toUtf8(filePath_), kDataFileOpenFlags, rc);
  if (rc != SQLITE_OK) {
    reportFailure(
        fmt::format("Failed to open file: {}. {}", toUtf8(filePath_), sqliteErrorText(rc)));
    connection_.reset();
    return false;
  }
  spdlog::debug("[Writer] File has been opened: {}", toUtf8(filePath_));
  applyDataFilePragmas(connection_.get());
  loadStats();
  return true;
}

bool StorageWriter::createDataFile() {
  int rc = SQLITE_OK;
  connection_ =
      SqliteDatabase::open(toUtf8(filePath_), kDataFileOpenFlags | SQLITE_OPEN_CREATE, rc);
  if (rc != SQLITE_OK) {
    connection_.reset();
    reportFailure(
        fmt::format("Failed to create file: {}. {}", toUtf8(filePath_), sqliteErrorText(rc)));
    return false;
  }
  spdlog::debug("[Writer] File has been created: {}", toUtf8(filePath_));
  applyDataFilePragmas(connection_.get());
  for (const char* sql : kDataFileSchema) {
    rc = execWithRetry(connection_.get(), sql);
    if (rc != SQLITE_OK) break;
  }
  if (rc != SQLITE_OK) {
    connection_.reset();
    reportFailure("Failed to create file structure. " + sqliteErrorText(rc));
    std::error_code ignored;
    deleteDataFile(filePath_, ignored);
    return false;
  }
  return true;
}

void StorageWriter::closeDataFile() {
  if (commitIfDue(true) && beginFailed_ && connection_) {
    // Without a transaction nothing committed the counts; they belong to this
    // file and are written before it closes (never carried into another).
    saveStats();
  }
  insertStatement_.reset();
  beginFailed_ = false;
  connection_.reset();
  stats_.clear();
  if (currentPeriod_) {
    currentPeriod_.reset();
    spdlog::debug("[Writer] File has been closed: {}", toUtf8(filePath_));
  }
  if (!filePath_.empty()) {
    filePath_.clear();
    publishOpenFile({});
  }
  lastWriteError_ = 0;
}

}  // namespace syslog
