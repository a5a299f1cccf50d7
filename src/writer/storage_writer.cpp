#include "writer/storage_writer.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <system_error>
#include <utility>

#include "text/utf8.h"
#include "writer/retention.h"
#include "writer/storage_layout.h"
#include "writer/writer_log.h"

namespace migrel {

namespace fs = std::filesystem;

namespace {

// The -wal file beside data file `file`.
fs::path walOf(const fs::path& file) {
  fs::path wal = file;
  wal += "-wal";
  return wal;
}

}  // namespace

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
  folder_.configure(settings_.storageFolder, settings_.hoursPerFile, settings_.heldStorageFolder);
  spdlog::debug("[Writer] Storage is limited to {} GB and/or {} days. Force flush every {} ms.",
                settings_.maxStorageGB, settings_.retentionDays, settings_.flushIntervalMs);
  isOpen_ = true;
  startFinisher();
  if (!settings_.runsRetention) return true;
  retention_.start([this](WriterClock::TimePoint now) { runRetention(now); },
                   std::chrono::minutes(settings_.retentionCheckMinutes));
  return true;
}

void StorageWriter::startFinisher() {
  // Only where nothing else looks at the storage while the writer is open:
  // retention passes would not know the files being finished.
  if (!settings_.bulkLoad || settings_.runsRetention) return;
  try {
    finisher_.start();
  } catch (const std::system_error& e) {
    // Then each file is finished on this thread as it is left.
    spdlog::debug("[Writer] Files are finished on the writing thread: {}", e.what());
  }
  if (!files_.flushesFileByFile()) return;
  try {
    flusher_.start();
  } catch (const std::system_error& e) {
    // Then the final flush flushes every file.
    spdlog::debug("[Writer] Files are flushed at the end only: {}", e.what());
  }
}

void StorageWriter::collectFinished() {
  FileFinisher::Finished finished = finisher_.takeFinished();
  for (FileFailure& failure : finished.failures) file_.keepFailure(std::move(failure));
  for (fs::path& left : finished.left) {
    flusher_.add(left);
    flusher_.add(walOf(left));
    leftFiles_.push_back(std::move(left));
  }
}

std::vector<fs::path> StorageWriter::takeLeftFiles() {
  collectFinished();
  return std::exchange(leftFiles_, {});
}

std::string StorageWriter::openDataFile() const {
  if (openFile_.empty()) return {};
  return (openFile_.parent_path().filename() / openFile_.filename()).generic_string();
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
  const std::uint64_t abandonedBefore = file_.abandonedMessages();
  closeDataFile();
  noteAbandoned(abandonedBefore, storedMessages_);
  finisher_.stop();
  collectFinished();
  folder_.leave();
  if (settings_.bulkLoad) flushToDisk();
  spdlog::debug("[Writer] Storage has been closed: {}", toUtf8(settings_.storageFolder));
  hours_.reset(storageZone_);
  isOpen_ = false;
}

bool StorageWriter::write(const SyslogMessage& message) {
  if (!isOpen_) return false;
  // Whatever is lost here -- the transaction of the file left, or the one
  // this message's failure ends -- was stored before this message.
  const std::uint64_t abandonedBefore = file_.abandonedMessages();
  bool stored = false;
  if (enterFileOf(message.time)) {
    const DataFile::WriteResult result = file_.write(message, keys_);
    // A failed commit closes the file; the next write opens it again.
    if (result == DataFile::WriteResult::kCommitFailed) closeDataFile();
    stored = result == DataFile::WriteResult::kStored;
  }
  noteAbandoned(abandonedBefore, storedMessages_);
  if (stored) ++storedMessages_;
  return stored;
}

void StorageWriter::noteAbandoned(std::uint64_t before, std::uint64_t end) {
  const std::uint64_t abandoned = file_.abandonedMessages();
  if (abandoned > before) abandonedRuns_.push_back({end, abandoned - before});
}

StorageWriter::StretchOutcome StorageWriter::writeStretch(std::span<const SyslogMessage> messages) {
  if (messages.empty()) return {};
  if (!isOpen_) return {0, true};
  collectFinished();
  const Reportable before = reportable();
  const bool entered = enterFileOf(messages.front().time);
  noteAbandoned(before.second, storedMessages_);
  if (!entered) return {0, true};
  // Leaving the file before may have failed (its commit or checkpoint): the
  // caller hears of it right after this message, as after a write().
  if (reportable() != before) return writeEach(messages.first(1));
  std::size_t size = 1;
  while (size < messages.size() && isInOpenFile(messages[size].time)) ++size;
  const std::span<const SyslogMessage> stretch = messages.first(size);
  if (size == 1) return writeEach(stretch);
  switch (file_.writeStretch(stretch, keys_)) {
    case DataFile::WriteResult::kStored:
      storedMessages_ += size;
      return {size, false};
    case DataFile::WriteResult::kCommitFailed:
      // The commit took the stretch's messages but its last (answered
      // failed) with the transaction.
      noteAbandoned(before.second, storedMessages_ + size - 1);
      storedMessages_ += size - 1;
      closeDataFile();
      return {size - 1, true};
    case DataFile::WriteResult::kFailed:
      // Nothing of the stretch is in; a rollback lost what was stored before.
      noteAbandoned(before.second, storedMessages_);
      break;
  }
  // Nothing of the stretch is in: one by one, so that the message that fails is
  // the one reported. A failure that rolled the transaction back has been
  // kept already: the caller hears of it after the first message.
  return writeEach(reportable() != before ? messages.first(1) : stretch);
}

StorageWriter::StretchOutcome StorageWriter::writeEach(std::span<const SyslogMessage> messages) {
  const Reportable before = reportable();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!write(messages[i])) return {i, true};
    if (reportable() != before) return {i + 1, false};
  }
  return {messages.size(), false};
}

bool StorageWriter::isInOpenFile(std::int64_t time) {
  const std::int32_t hour = hours_.hourOf(time);
  return folder_.day() == DayFolder::dayOf(hour) && file_.period() &&
         folder_.periodStart(hour) == *file_.period();
}

bool StorageWriter::enterFileOf(std::int64_t time) {
  if (isInOpenFile(time)) return true;
  closeDataFile();
  const std::int32_t hour = hours_.hourOf(time);
  return folder_.enter(DayFolder::dayOf(hour)) && openPeriodFile(folder_.periodStart(hour));
}

bool StorageWriter::openPeriodFile(std::int32_t period) {
  const fs::path path = folder_.path() / dataFileName(period);
  finisher_.waitFor(path);
  // Written again: a flush ahead of it no longer counts. (A flush of its
  // earlier leaving still to be handed over may come during the writing;
  // its leaving after this hands it over again, and the last flush decides.)
  flusher_.forget(path);
  flusher_.forget(walOf(path));
  pathsInUse_.publishFile(path);
  if (settings_.checkpoints) writtenSinceDurable_.push_back(path);
  if (!file_.open(path, std::chrono::milliseconds(settings_.flushIntervalMs),
                  settings_.bulkLoad ? DataFileAccess::kBulk : DataFileAccess::kShared,
                  settings_.heldStorageFolder)) {
    pathsInUse_.publishFile({});
    folder_.leave();
    return false;
  }
  openFile_ = path;
  return file_.prepareInsert(period);
}

StorageWriter::Durability StorageWriter::makeDurable() {
  const std::uint64_t abandonedBefore = file_.abandonedMessages();
  if (!file_.commitNow()) {
    noteAbandoned(abandonedBefore, storedMessages_);
    closeDataFile();
    return {false, {}};
  }
  // Every file left is finished before the flush (its indexes built, its
  // log copied into it): after the checkpoint only the open file is written.
  finisher_.waitForAll();
  collectFinished();
  std::error_code ec;
  if (!files_.flushesFileByFile()) {
    // One call writes the whole file system: the files, their logs and the
    // folders that name them.
    ec = files_.flushToDisk(settings_.storageFolder, {});
  } else {
    for (const fs::path& file : writtenSinceDurable_) {
      for (const fs::path& entry : {file, walOf(file)}) {
        std::error_code flushed = files_.flushFile(entry);
        if (flushed == std::errc::no_such_file_or_directory) flushed.clear();
        if (!ec) ec = flushed;
      }
    }
  }
  if (ec) return {true, ec};
  // The open file is written on after the checkpoint.
  writtenSinceDurable_.clear();
  if (!openFile_.empty()) writtenSinceDurable_.push_back(openFile_);
  return {};
}

void StorageWriter::flushToDisk() {
  const std::error_code ec = files_.flushToDisk(settings_.storageFolder, flusher_.finish());
  if (!ec) return;
  reportWriterFailure(fmt::format("Failed to flush the storage to disk: {}. {}",
                                  toUtf8(settings_.storageFolder), ec.message()));
  const int code = ec == std::errc::no_space_on_device ? SQLITE_FULL : SQLITE_IOERR_FSYNC;
  file_.keepFailure(
      FileFailure{settings_.storageFolder, FileFailure::Step::kFlush, code, ec.message()});
}

void StorageWriter::closeDataFile() {
  finisher_.add(file_.leave(), std::move(openFile_));
  openFile_.clear();
  pathsInUse_.publishFile({});
  // Without the finishing thread the file is finished now, and its failures
  // are heard of at once, as those of its commit.
  collectFinished();
}

}  // namespace migrel
