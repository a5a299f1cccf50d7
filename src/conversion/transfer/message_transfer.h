// The worker of a conversion: copies every 5.x message into the 6.2 storage.
//
// Two stages on two threads: a reader (BatchReader) reads and converts batches
// while this thread writes the previous batch, with at most two batches in
// memory and at most twice `partBytes` of message text between them, or a
// single longer message (BatchHandOver). Everything observable is done by the writing stage,
// record by record in the order read: the error and count lines, the tally,
// the state, so the results are those of one thread doing it all.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "conversion/destination/conversion_progress.h"
#include "conversion/transfer/converted_batch.h"
#include "conversion/transfer/message_stretch.h"
#include "conversion/transfer/transfer_tally.h"
#include "model/syslog_message.h"

class CZRStorage;

namespace migrel {
class StorageWriter;
}

namespace migrel {

class BatchReader;
class EarlyReadBack;
class ProgressSink;
class TransferReport;

class MessageTransfer {
 public:
  static constexpr std::uint32_t kBatchSize = kConversionBatchSize;

  // All references must outlive run(). `source` and `writer` are open.
  // `batchSize` is the number of records per batch and count line;
  // `partBytes` the message text per hand-over, beyond which a batch comes
  // in parts. Tests take small ones.
  MessageTransfer(TransferReport& report, CZRStorage& source, migrel::StorageWriter& writer,
                  const std::map<std::int64_t, std::int32_t>& originatorOf,
                  std::uint8_t defaultFacility, TransferTally& tally,
                  std::uint32_t batchSize = kConversionBatchSize,
                  std::size_t partBytes = kConversionPartBytes);
  ~MessageTransfer();
  MessageTransfer(const MessageTransfer&) = delete;
  MessageTransfer& operator=(const MessageTransfer&) = delete;

  // Hands the data files the writer leaves to `early` (which must outlive
  // run()) after each batch, and finishes it when the writer is closed.
  void readBackEarly(EarlyReadBack& early) { early_ = &early; }

  // Checkpoints: at the end of a batch (not the last), once `interval` has
  // passed since the last checkpoint (or the start), the writer makes what
  // it stored durable (StorageWriter::makeDurable) and `sink` (which must
  // outlive run()) keeps the progress. A checkpoint that fails is reported
  // once as an error line and the run goes on from the last good one.
  void keepCheckpoints(ProgressSink& sink, std::chrono::milliseconds interval) {
    sink_ = &sink;
    checkpointInterval_ = interval;
  }

  // Goes on from `progress`, kept by an earlier run of the same source into
  // the same destination (which holds exactly what it counts): the read
  // starts at its point, the counts, the tally and the writer's keys go on
  // from its own. Before run().
  void resumeFrom(const ConversionProgress& progress);

  // The progress at the end of the last batch written whole (after run():
  // with what closing the writer settled, when the run ended there); the
  // one given to resumeFrom, or none read yet, before.
  const ConversionProgress& progress() const { return progress_; }
  // The data files the writer wrote into (left, at the latest when it
  // closed); read after run().
  const std::set<std::filesystem::path>& filesWritten() const { return filesWritten_; }

  // Reads the source in batches, converts and writes each record, appends a
  // count line per batch (but none that repeats the one before it) and an
  // error line per failure to `report`, and stops
  // after the last (short) batch, at the first record handed to the writer
  // (in stretches, see MessageStretch) after the job was canceled (the count line then counts the
  // records written before it, in the last batch too), or after the batch in which the job stopped
  // on errors (the last one too). A batch read ahead of a stop is dropped unwritten. The state
  // becomes Finished after the last batch. Once the writer is closed (and its
  // failures reported) come the lines of the messages read and not converted
  // (notConvertedLines), then "Finished." after the last batch or
  // "Canceled." after a cancel; a run stopped on errors gets neither, its job
  // adds its own last line. The reader hands a batch over in parts when its texts
  // exceed `partBytes` (the stop still comes at the batch's end); a damaged stretch is then
  // reported before the records of the part whose read met it. Closes the source and the writer.
  void run();

 private:
  // Writes one batch or part of one (its own texts may be moved out); false
  // when the conversion ends after it.
  bool writeBatch(ConvertedBatch& batch);
  // Reports the damage a part met, then writes or reports its records; false
  // when an error report asked to stop.
  bool writeRecords(ConvertedBatch& batch);
  // Reports one Reported record; false when its error report asked to stop.
  bool reportRecord(const ConvertedBatch& batch, const ConvertedRecord& record);
  // Writes the stretch of Ready records of `batch` from `first` on (see
  // MessageStretch), reporting as a record-by-record write would, and advances
  // `first` past what was handed to the writer. False when a cancel or an
  // error report asked to stop.
  bool writeStretch(ConvertedBatch& batch, std::size_t& first);
  // Counts one record handed to the writer (or reported) as read.
  void countRead(const ConvertedRecord& record);
  // Counts one record the writer stored in the tally, and keeps what the
  // tally needs to take it out again should the writer lose it.
  void countWritten(const ConvertedRecord& record);
  // Takes the messages the writer lost since the last look out of the
  // tally's counts per bank and severity and into its `lost` content, and
  // forgets the stored messages that the writer can no longer lose.
  void settleLosses();
  // A cancel takes effect before the next record handed to the writer: true
  // (and the batch is marked canceled) when it came.
  bool canceled();
  // Counts a Reported record in the tally's messages not converted.
  void countNotConverted(const ConvertedBatch& batch, const ConvertedRecord& record);
  // After the last batch: reports, once per bank, the rows dated before 1601
  // (negative times), which the read starting at time 0 never reaches, and
  // counts them in the tally. False when a report asked to stop.
  bool reportTimesBefore1601(const EndOfRead& end);
  // Reports each damaged stretch of `damage`; false when a report asked to
  // stop.
  bool reportDamage(const std::vector<LegacyReadDamage>& damage);
  // After the last batch: counts in the tally, for every damaged bank, the
  // rows its counters hold that the read did not reach.
  void countUnreadable(const EndOfRead& end);
  // Reports the failures of data files and the messages the writer
  // abandoned since the last look; false when a report asked to stop.
  bool reportAbandoned();
  // After the writer was closed: the lines of the messages not converted
  // and the last line the end of the batches left in ending_.
  void reportEnd();
  // The progress now, with the read at `nextStart` (settleLosses first).
  ConversionProgress snapshot(std::int64_t nextStart) const;
  // The end of a batch written whole, whose next batch starts at `nextStart`
  // (`batchOffset`: ConversionProgress's):
  // keeps the progress, and makes a checkpoint when one is due (not after
  // the last batch, which closing the writer makes durable).
  void endOfBatch(std::int64_t nextStart, std::uint32_t batchOffset, bool last);

  TransferReport& report_;
  CZRStorage& source_;
  migrel::StorageWriter& writer_;
  std::unique_ptr<BatchReader> reader_;
  EarlyReadBack* early_ = nullptr;
  TransferTally& tally_;
  const std::size_t partBytes_;
  std::int64_t messageCount_ = 0;
  std::int64_t countReported_ = -1;  // the count of the last count line; -1: none yet
  // "Finished." or "Canceled." (with its line end) when the batches ended
  // that way; empty after a stop on errors.
  std::u16string ending_;
  // An error report asked to stop inside a batch that comes in parts: its
  // later parts are passed over up to its end.
  bool skipRestOfBatch_ = false;
  // A cancel stopped the batch under way: the run ends canceled after it.
  bool canceledInBatch_ = false;
  std::uint64_t abandonedSeen_ = 0;
  // The stored messages the writer may still lose, in the order stored:
  // pending_[i] is stored message pendingBase_ + i (StorageWriter's count).
  // Reused: it grows to the messages of one transaction at most.
  struct StoredRecord {
    std::uint64_t digest;
    std::uint8_t bank;
    std::uint8_t severity;
  };
  std::vector<StoredRecord> pending_;
  std::uint64_t pendingBase_ = 0;
  std::size_t abandonedRunsSeen_ = 0;
  std::size_t fileFailuresSeen_ = 0;
  std::int64_t readPerBank_[8] = {};
  std::int64_t beforeRangePerBank_[8] = {};
  bool damagedBanks_[8] = {};
  MessageStretch stretch_;  // reused for every stretch
  // Checkpoints: where they go, how often, when the last was, whether a
  // failed one was reported already.
  ProgressSink* sink_ = nullptr;
  std::chrono::milliseconds checkpointInterval_{0};
  std::chrono::steady_clock::time_point lastCheckpoint_ = std::chrono::steady_clock::now();
  bool checkpointFailed_ = false;
  // The last message converted from each bank, and the progress at the last
  // batch end; whether nothing was handed to the writer since that end.
  std::array<ConversionProgress::BankMark, ConversionProgress::kBanks> marks_{};
  ConversionProgress progress_;
  std::uint32_t batchOffset_ = 0;  // of the last batch end
  bool atBatchEnd_ = true;
  std::set<std::filesystem::path> filesWritten_;
  // Takes the files the writer left since the last look into filesWritten_
  // and hands them to the early read-back, if any.
  void takeLeftFiles();
};

}  // namespace migrel
