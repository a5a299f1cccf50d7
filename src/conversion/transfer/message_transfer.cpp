#include "conversion/transfer/message_transfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <system_error>
#include <thread>

#include "conversion/transfer/batch_hand_over.h"
#include "conversion/transfer/batch_reader.h"
#include "conversion/transfer/destination_failure.h"
#include "conversion/transfer/progress_sink.h"
#include "conversion/transfer/transfer_lines.h"
#include "conversion/transfer/transfer_report.h"
#include "conversion/verify/early_read_back.h"
#include "legacy/czr_storage.h"
#include "model/time_scale.h"
#include "text/utf8.h"
#include "writer/storage_writer.h"

namespace migrel {

MessageTransfer::MessageTransfer(TransferReport& report, CZRStorage& source,
                                 migrel::StorageWriter& writer,
                                 const std::map<std::int64_t, std::int32_t>& originatorOf,
                                 std::uint8_t defaultFacility, TransferTally& tally,
                                 std::uint32_t batchSize, std::size_t partBytes)
    : report_(report),
      source_(source),
      writer_(writer),
      reader_(std::make_unique<BatchReader>(source, originatorOf, defaultFacility, batchSize,
                                            partBytes)),
      tally_(tally),
      partBytes_(partBytes) {}

MessageTransfer::~MessageTransfer() = default;

void MessageTransfer::run() {
  // The reader fills a part while the writer writes the one before.
  BatchHandOver handOver(2 * partBytes_);
  auto readAll = [this, &handOver] {
    for (bool more = true; more;) {
      ConvertedBatch* batch = handOver.takeFree();
      if (batch == nullptr) return;  // the writer stopped
      more = reader_->read(*batch, handOver);
      handOver.putFull(batch);
    }
  };
  std::thread readerThread;
  try {
    readerThread = std::thread(readAll);
  } catch (const std::system_error&) {
    // No second thread: read each batch on this one, just before writing it.
  }

  for (bool more = true; more;) {
    ConvertedBatch* batch = nullptr;
    if (readerThread.joinable()) {
      batch = handOver.takeFull();
    } else {
      batch = handOver.takeFree();
      reader_->read(*batch, handOver);
    }
    more = writeBatch(*batch);
    // The long texts the stretches took over go before their room is given
    // back.
    stretch_.release();
    handOver.putFree(batch);
    takeLeftFiles();
  }
  handOver.close();
  if (readerThread.joinable()) readerThread.join();

  source_.Close();
  writer_.close();
  // Closing commits and checkpoints the last file; a failure there abandons
  // messages too, or leaves them in the file's -wal only.
  settleLosses();
  reportAbandoned();
  // What closing settled counts in the progress of a run that ended at the
  // end of a batch.
  if (atBatchEnd_) progress_ = snapshot(progress_.nextStart);
  reportEnd();
  // What was read early of a file the writer came back to is forgotten.
  takeLeftFiles();
  if (early_ != nullptr) early_->finish();
}

void MessageTransfer::takeLeftFiles() {
  std::vector<std::filesystem::path> left = writer_.takeLeftFiles();
  filesWritten_.insert(left.begin(), left.end());
  if (early_ != nullptr) early_->add(std::move(left));
}

bool MessageTransfer::writeBatch(ConvertedBatch& batch) {
  if (batch.readFailed &&
      !report_.reportError(u"Failed to read messages from the source storage.")) {
    return false;
  }
  if (!batch.records.empty()) atBatchEnd_ = false;
  // After a stop the rest of the batch, in any of its parts, is passed over.
  if (!skipRestOfBatch_) skipRestOfBatch_ = !writeRecords(batch);
  for (std::size_t bank = 0; bank < marks_.size(); ++bank) {
    const ConvertedBatch::BankMark& mark = batch.lastOfBank[bank];
    if (mark.any) marks_[bank] = {true, mark.time, mark.digest};
  }
  // The batch goes on in the next part: its count line and end come after it.
  if (batch.continued) return true;
  const bool writtenWhole = !skipRestOfBatch_ && !canceledInBatch_;
  skipRestOfBatch_ = false;
  // (A report there that asks to stop changes the state, looked at below.)
  if (writtenWhole && report_.state() == ConversionState::Running) {
    endOfBatch(batch.nextStart, batch.last ? batch.batchOffset : 0, batch.last);
  }

  // One count line per batch that moved the count: the empty read that
  // ends a storage of whole batches would repeat the line before it.
  if (messageCount_ != countReported_) {
    report_.appendResults(
        fromUtf8(fmt::format("{} syslog messages have been converted.\r\n", messageCount_)));
    countReported_ = messageCount_;
  }
  // An error report beyond the limit stopped the run wherever it came, in the
  // last batch too: the source was then not read to its end, and the job
  // says so in the last line.
  const bool stopped = report_.state() == ConversionState::StoppedOnErrors;
  if (batch.last && !stopped && !canceledInBatch_) {
    if (reportTimesBefore1601(batch.end) && reportDamage(batch.end.damage)) {
      countUnreadable(batch.end);
    }
  }
  const ConversionState state = report_.state();
  if (!batch.last && state == ConversionState::Running) return true;
  if (state == ConversionState::StoppedOnErrors) return false;
  if (batch.last && !canceledInBatch_) {
    report_.setFinished();
    ending_ = u"Finished.\r\n";
  } else {
    ending_ = u"Canceled.\r\n";
  }
  return false;
}

void MessageTransfer::resumeFrom(const ConversionProgress& progress) {
  messageCount_ = progress.messagesRead;
  countReported_ = messageCount_;
  tally_.messagesRead.store(messageCount_, std::memory_order_relaxed);
  for (int bank = 0; bank < ConversionProgress::kBanks; ++bank) {
    readPerBank_[bank] = progress.readPerBank[bank];
    tally_.writtenPerBank[bank] = progress.writtenPerBank[bank];
  }
  for (int severity = 0; severity < ConversionProgress::kSeverities; ++severity) {
    tally_.writtenPerSeverity[severity] = progress.writtenPerSeverity[severity];
  }
  tally_.written = {progress.writtenCount, progress.writtenSum};
  tally_.longestText = progress.longestText;
  tally_.abandoned = progress.abandoned;
  abandonedSeen_ = 0;
  tally_.lost = {progress.lostCount, progress.lostSum};
  NotConvertedTally& notConverted = tally_.notConverted;
  notConverted.unknownSource = progress.unknownSource;
  notConverted.unknownSourceIds = {progress.unknownSourceIds.begin(),
                                   progress.unknownSourceIds.end()};
  const auto span = [](const ConversionProgress::Span& from) {
    return TimeSpanTally{from.count, from.first, from.last};
  };
  notConverted.beyondRange = span(progress.beyondRange);
  notConverted.notReadWhole = span(progress.notReadWhole);
  notConverted.writeFailed = span(progress.writeFailed);
  tally_.fileFailures = progress.fileFailures;
  marks_ = progress.lastOfBank;
  reader_->startAt(progress.nextStart, progress.batchOffset);
  writer_.restoreKeys(progress.keys);
  progress_ = progress;
  batchOffset_ = progress.batchOffset;
  atBatchEnd_ = true;
}

ConversionProgress MessageTransfer::snapshot(std::int64_t nextStart) const {
  ConversionProgress p;
  p.nextStart = nextStart;
  p.batchOffset = batchOffset_;
  p.messagesRead = messageCount_;
  for (int bank = 0; bank < ConversionProgress::kBanks; ++bank) {
    p.readPerBank[bank] = readPerBank_[bank];
    p.writtenPerBank[bank] = tally_.writtenPerBank[bank];
  }
  for (int severity = 0; severity < ConversionProgress::kSeverities; ++severity) {
    p.writtenPerSeverity[severity] = tally_.writtenPerSeverity[severity];
  }
  p.keys = writer_.keyState();
  p.writtenCount = tally_.written.count;
  p.writtenSum = tally_.written.sum;
  p.longestText = tally_.longestText;
  p.abandoned = tally_.abandoned;
  p.lostCount = tally_.lost.count;
  p.lostSum = tally_.lost.sum;
  const NotConvertedTally& notConverted = tally_.notConverted;
  p.unknownSource = notConverted.unknownSource;
  p.unknownSourceIds.assign(notConverted.unknownSourceIds.begin(),
                            notConverted.unknownSourceIds.end());
  const auto span = [](const TimeSpanTally& from) {
    return ConversionProgress::Span{from.count, from.first, from.last};
  };
  p.beyondRange = span(notConverted.beyondRange);
  p.notReadWhole = span(notConverted.notReadWhole);
  p.writeFailed = span(notConverted.writeFailed);
  p.fileFailures = tally_.fileFailures;
  p.lastOfBank = marks_;
  p.openFile = writer_.openDataFile();
  p.openFileRows = writer_.openDataFileRows();
  return p;
}

void MessageTransfer::endOfBatch(std::int64_t nextStart, std::uint32_t batchOffset, bool last) {
  atBatchEnd_ = true;
  batchOffset_ = batchOffset;
  const auto now = std::chrono::steady_clock::now();
  if (sink_ == nullptr || last || now - lastCheckpoint_ < checkpointInterval_) {
    progress_ = snapshot(nextStart);
    return;
  }
  lastCheckpoint_ = now;
  const migrel::StorageWriter::Durability durability = writer_.makeDurable();
  settleLosses();
  reportAbandoned();  // a commit that failed, with its file
  progress_ = snapshot(nextStart);
  std::error_code kept;
  if (durability.durable()) kept = sink_->keep(progress_);
  // Any other failure once.
  const std::error_code& failed = durability.flush ? durability.flush : kept;
  if (checkpointFailed_ || !failed) return;
  checkpointFailed_ = true;
  report_.reportError(fromUtf8(
      fmt::format("Failed to {} at a checkpoint: {}; a run that goes on after a stop starts at the "
                  "checkpoint before.",
                  durability.flush ? "flush the destination storage to disk"
                                   : "keep the progress of the conversion",
                  failed.message())));
}

void MessageTransfer::reportEnd() {
  // Every message is accounted for once the writer is closed: what was read
  // and not converted, then the run's last line.
  report_.appendResults(notConvertedLines(tally_));
  if (report_.state() != ConversionState::StoppedOnErrors) report_.appendResults(ending_);
}

bool MessageTransfer::writeRecords(ConvertedBatch& batch) {
  if (!reportDamage(batch.damage)) return false;
  for (std::size_t i = 0; i < batch.records.size();) {
    const ConvertedRecord& record = batch.records[i];
    if (record.outcome == RecordOutcome::Ready) {
      if (!writeStretch(batch, i)) return false;
      continue;
    }
    if (canceled()) return false;
    countRead(record);
    ++i;
    if (!reportRecord(batch, record)) return false;
  }
  return true;
}

bool MessageTransfer::canceled() {
  // A cancel takes effect at the next record handed to the writer (records
  // go to it in stretches of a few milliseconds' writing), not at the end of the
  // batch (up to 100,000 messages, minutes on a slow disk): the records not
  // handed to the writer are neither counted nor written, and closing the
  // writer commits the data file being written.
  if (report_.state() != ConversionState::Canceled) return false;
  canceledInBatch_ = true;
  return true;
}

void MessageTransfer::countRead(const ConvertedRecord& record) {
  ++messageCount_;
  ++readPerBank_[record.bank & 7];
  tally_.messagesRead.store(messageCount_, std::memory_order_relaxed);
}

void MessageTransfer::countWritten(const ConvertedRecord& record) {
  const std::uint8_t bank =
      record.bank < CZRStorage::kBankCount ? record.bank : CZRStorage::kBankCount - 1;
  tally_.written.add(record.digest);
  tally_.longestText = std::max<std::uint64_t>(tally_.longestText, record.textSize);
  ++tally_.writtenPerBank[bank];
  ++tally_.writtenPerSeverity[record.severity];
  pending_.push_back({record.digest, bank, record.severity});
}

void MessageTransfer::settleLosses() {
  const std::vector<migrel::StorageWriter::AbandonedRun>& runs = writer_.abandonedRuns();
  for (; abandonedRunsSeen_ < runs.size(); ++abandonedRunsSeen_) {
    const migrel::StorageWriter::AbandonedRun& run = runs[abandonedRunsSeen_];
    for (std::uint64_t at = run.end - run.count; at < run.end; ++at) {
      // A message stored before the transfer kept track (none in a run of
      // its own) stays in the counts; its content is then not known.
      if (at < pendingBase_ || at - pendingBase_ >= pending_.size()) continue;
      const StoredRecord& lost = pending_[at - pendingBase_];
      --tally_.writtenPerBank[lost.bank];
      --tally_.writtenPerSeverity[lost.severity];
      tally_.lost.add(lost.digest);
    }
  }
  // Only the messages of the open transaction can still be lost.
  const std::uint64_t stored = pendingBase_ + pending_.size();
  const std::uint64_t keepFrom =
      stored - std::min<std::uint64_t>(writer_.pendingMessages(), stored);
  if (keepFrom > pendingBase_) {
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                          keepFrom - pendingBase_, pending_.size())));
    pendingBase_ = keepFrom;
  }
}

bool MessageTransfer::reportRecord(const ConvertedBatch& batch, const ConvertedRecord& record) {
  countNotConverted(batch, record);
  return report_.reportError(batch.error(record));
}

bool MessageTransfer::writeStretch(ConvertedBatch& batch, std::size_t& first) {
  stretch_.fill(batch, first);
  std::span<const migrel::SyslogMessage> rest = stretch_.messages();
  while (!rest.empty()) {
    // The writer hands back control after each message that failed or that
    // left a failure or lost messages to report, so the lines, the cancel and
    // the error limit come where a write per record would have brought them.
    if (canceled()) return false;
    const migrel::StorageWriter::StretchOutcome outcome = writer_.writeStretch(rest);
    for (std::size_t k = 0; k < outcome.stored; ++k) {
      const ConvertedRecord& record = batch.records[first + k];
      countRead(record);
      countWritten(record);
    }
    const std::size_t handled = outcome.stored + (outcome.failed ? 1 : 0);
    const ConvertedRecord& last = batch.records[first + handled - 1];
    if (outcome.failed) countRead(last);
    first += handled;
    rest = rest.subspan(handled);
    settleLosses();
    // A commit that failed inside this write dropped messages written before it.
    if (!reportAbandoned()) return false;
    if (outcome.failed) {
      // The 5.x time again, for the line that names what was not converted.
      tally_.notConverted.writeFailed.add(migrel::toLegacyTime(last.time));
      if (!report_.reportError(u"Failed to write messages to the destination storage.")) {
        return false;
      }
    }
  }
  return true;
}

void MessageTransfer::countNotConverted(const ConvertedBatch& batch,
                                        const ConvertedRecord& record) {
  NotConvertedTally& tally = tally_.notConverted;
  switch (record.reason) {
    case NotConvertedReason::UnknownSource:
      ++tally.unknownSource;
      tally.unknownSourceIds.insert(batch.reportedSource(record));
      break;
    case NotConvertedReason::TimeBeyondRange:
      tally.beyondRange.add(record.time);
      break;
    case NotConvertedReason::NotReadWhole:
      tally.notReadWhole.add(record.time);
      break;
  }
}

bool MessageTransfer::reportAbandoned() {
  // Which file failed and why, before what it cost.
  bool goOn = true;
  const std::vector<migrel::FileFailure>& failures = writer_.fileFailures();
  while (fileFailuresSeen_ < failures.size()) {
    const migrel::FileFailure& failure = failures[fileFailuresSeen_++];
    const std::string line = fileFailureLine(failure);
    tallyFileFailure(failure, line, tally_);
    goOn = report_.reportError(fromUtf8(line)) && goOn;
  }
  const std::uint64_t abandoned = writer_.abandonedMessages();
  if (abandoned == abandonedSeen_) return goOn;
  const std::uint64_t fresh = abandoned - abandonedSeen_;
  abandonedSeen_ = abandoned;
  tally_.abandoned += static_cast<std::int64_t>(fresh);
  return report_.reportError(fromUtf8(fmt::format(
             "{} syslog messages were lost: the destination storage failed to commit them.",
             fresh))) &&
         goOn;
}

bool MessageTransfer::reportDamage(const std::vector<LegacyReadDamage>& damage) {
  for (const LegacyReadDamage& stretch : damage) {
    damagedBanks_[stretch.bank & 7] = true;
    if (!report_.reportError(damageLine(stretch))) return false;
  }
  return true;
}

void MessageTransfer::countUnreadable(const EndOfRead& end) {
  for (std::uint8_t bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    if (!damagedBanks_[bank]) continue;
    // The bank's own counters know how many rows it holds.
    const std::int64_t held = end.held[bank];
    const std::int64_t missing = held - readPerBank_[bank] - beforeRangePerBank_[bank];
    if (held >= 0 && missing > 0) tally_.unreadable += missing;
  }
}

bool MessageTransfer::reportTimesBefore1601(const EndOfRead& end) {
  for (std::uint8_t bank = 0; bank < end.beforeRange.size(); ++bank) {
    if (end.beforeRange[bank] <= 0) continue;
    tally_.beforeRange += end.beforeRange[bank];
    beforeRangePerBank_[bank] = end.beforeRange[bank];
    if (!report_.reportError(beforeRangeLine(bank, end.beforeRange[bank]))) return false;
  }
  return true;
}

}  // namespace migrel
