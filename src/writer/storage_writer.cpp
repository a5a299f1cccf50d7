#include "writer/storage_writer.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <utility>

#include "sqlite/utf8.h"
#include "writer/retention.h"
#include "writer/storage_layout.h"
#include "writer/writer_log.h"

namespace syslog {

namespace fs = std::filesystem;

StorageWriter::StorageWriter() : StorageWriter(SystemWriterClock::instance()) {}

StorageWriter::StorageWriter(std::shared_ptr<WriterClock> clock, FileSystem& files)
    : clock_(std::move(clock)), files_(files) {}

StorageWriter::~StorageWriter() {
  close();
}

bool StorageWriter::open(const WriterSettings& settings, const date::time_zone* zone) {
  // Opening twice would orphan the running retention thread; finish the first
  // opening properly instead.
  close();
  storageZone_ = zone;
  settings_ = settings;
  hours_.reset(zone);
  folder_.configure(settings_.storageFolder, settings_.hoursPerFile);
  spdlog::debug("[Writer] Storage is limited to {} GB and/or {} days. Force flush every {} ms.",
                settings_.maxStorageGB, settings_.retentionDays, settings_.flushIntervalMs);
  isOpen_ = true;
  if (!settings_.runsRetention) return true;
  retention_.start([this](WriterClock::TimePoint now) { runRetention(now); },
                   std::chrono::minutes(settings_.retentionCheckMinutes));
  return true;
}

void StorageWriter::runRetention(std::chrono::system_clock::time_point now) {
  runRetentionPass(
      settings_, *storageZone_, now,
      [this](const fs::path& path, std::error_code& error) {
        return pathsInUse_.deleteUnlessInUse(path, error);
      },
      [this](const fs::path& folder) { pathsInUse_.removeFolderUnlessInUse(folder); });
}

void StorageWriter::close() {
  if (!isOpen_) return;
  retention_.stop();
  closeDataFile();
  folder_.leave();
  if (settings_.bulkLoad) flushToDisk();
  spdlog::debug("[Writer] Storage has been closed: {}", toUtf8(settings_.storageFolder));
  hours_.reset(storageZone_);
  isOpen_ = false;
}

bool StorageWriter::write(const SyslogMessage& message) {
  if (!isOpen_) return false;

  const std::int32_t hour = hours_.hourOf(message.time);
  const std::int32_t day = DayFolder::dayOf(hour);
  if (!(folder_.day() == day && file_.period() && folder_.periodStart(hour) == *file_.period())) {
    closeDataFile();
    if (!folder_.enter(day)) return false;
    if (!openPeriodFile(folder_.periodStart(hour))) return false;
  }

  const DataFile::WriteResult result = file_.write(message, keys_);
  // A failed commit closes the file; the next write opens it again.
  if (result == DataFile::WriteResult::kCommitFailed) closeDataFile();
  return result == DataFile::WriteResult::kStored;
}

bool StorageWriter::openPeriodFile(std::int32_t period) {
  const fs::path path = folder_.path() / dataFileName(period);
  pathsInUse_.publishFile(path);
  if (!file_.open(path, std::chrono::milliseconds(settings_.flushIntervalMs),
                  settings_.bulkLoad ? DataFileAccess::kBulk : DataFileAccess::kShared)) {
    pathsInUse_.publishFile({});
    folder_.leave();
    return false;
  }
  openFile_ = path;
  return file_.prepareInsert(period);
}

void StorageWriter::flushToDisk() {
  const std::error_code ec = files_.flushToDisk(settings_.storageFolder);
  if (!ec) return;
  reportWriterFailure(fmt::format("Failed to flush the storage to disk: {}. {}",
                                  toUtf8(settings_.storageFolder), ec.message()));
  const int code = ec == std::errc::no_space_on_device ? SQLITE_FULL : SQLITE_IOERR_FSYNC;
  file_.keepFailure(
      FileFailure{settings_.storageFolder, FileFailure::Step::kFlush, code, ec.message()});
}

void StorageWriter::closeDataFile() {
  file_.close();
  pathsInUse_.publishFile({});
  if (!openFile_.empty()) leftFiles_.push_back(std::move(openFile_));
  openFile_.clear();
}

}  // namespace syslog
