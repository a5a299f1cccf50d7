// One batch of 5.x records turned into messages, handed from the reading
// stage of a conversion to its writing stage.
//
// The message texts of a batch share one buffer, so a batch costs a handful of
// allocations that are reused from batch to batch instead of one per record;
// only a text longer than the 5.x read delivers at once (a long message read
// again whole) has a buffer of its own, which the writing stage takes over
// instead of copying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "legacy/czr_storage.h"

namespace migrel {

// Records per read of the 5.x storage, and the size below which a batch is
// the last one.
inline constexpr std::uint32_t kConversionBatchSize = 100000;
// Message text a hand-over holds before the rest of its batch goes into the
// next one: ordinary batches (100,000 messages of a few hundred bytes) stay
// whole, batches of long messages come in parts of about this size. Both
// hand-overs together hold at most twice this (see BatchHandOver), or a single
// longer message.
inline constexpr std::size_t kConversionPartBytes = std::size_t{32} << 20;

// What the reading stage made of one record.
enum class RecordOutcome : std::uint8_t {
  Ready,     // a message to write
  Reported,  // not converted; the writing stage reports its error line
};

// Why the reading stage could not make a record a message.
enum class NotConvertedReason : std::uint8_t {
  UnknownSource,    // its source Id is not in the Sources table
  TimeBeyondRange,  // no message reference can hold its time
  NotReadWhole,     // its long text could not be read again whole
};

struct ConvertedRecord {
  std::int64_t time = 0;         // Ready: storage time; Reported: the 5.x time (ticks)
  std::uint64_t digest = 0;      // content digest (messageDigest) of the message
  std::uint64_t textOffset = 0;  // Ready: the text; Reported: index into errors
  std::uint32_t textSize = 0;
  std::int32_t originator = 0;  // Ready: the originator; Reported: 0 (see reportedSource)
  std::uint8_t severity = 0;
  std::uint8_t facility = 0;
  std::uint8_t bank = 0;  // the reference's bank bits, 0..7
  // Ready: the text is ownTexts[textOffset] (textSize bytes) instead of a
  // slice of texts.
  bool ownText = false;
  RecordOutcome outcome = RecordOutcome::Ready;
  NotConvertedReason reason = NotConvertedReason::UnknownSource;  // Reported only
};

// What the reading stage learned after the last batch, for the reports that
// close a conversion.
struct EndOfRead {
  // Rows per bank dated before 1601, which the reads (from time 0 on) never
  // reach.
  std::vector<std::int32_t> beforeRange;
  // Damaged stretches met while counting them.
  std::vector<LegacyReadDamage> damage;
  // Each bank's message count by its own counters (-1: none).
  std::int64_t held[CZRStorage::kBankCount] = {};
};

struct ConvertedBatch {
  // The read's status was not 0 (reported before the records).
  bool readFailed = false;
  // Damaged stretches the read met (reported before the records).
  std::vector<LegacyReadDamage> damage;
  // The read delivered fewer records than a full batch: nothing follows.
  bool last = false;
  // More records of the same batch follow in the next hand-over (a batch of
  // long texts comes in parts); the batch's count line, cancel and end come
  // after its final part.
  bool continued = false;
  std::vector<ConvertedRecord> records;  // in the order read
  std::string texts;                     // the texts of `records`, back to back
  // The texts of ownText records, one buffer each; the writing stage may move
  // them out.
  std::vector<std::string> ownTexts;
  std::vector<std::u16string> errors;  // error lines of Reported records
  // The 5.x source Ids of Reported records, beside their error lines: kept
  // whole here, since an Id of 64 bits does not fit the record's originator.
  std::vector<std::int64_t> reportedSources;
  EndOfRead end;  // set in the last batch only
  // Set in the last part of a batch: the 5.x time the next batch starts at
  // (every record before it was handed out by this batch or an earlier one).
  std::int64_t nextStart = 0;
  // Set in the last part of the last batch (one of fewer records than a
  // batch holds): the records of the batch, counting those an earlier run
  // read of it when this one went on inside it (BatchReader::startAt).
  std::uint32_t batchOffset = 0;
  // The last Ready record of each bank in this part: its 5.x time and digest.
  struct BankMark {
    bool any = false;
    std::int64_t time = 0;
    std::uint64_t digest = 0;
  };
  BankMark lastOfBank[CZRStorage::kBankCount] = {};

  std::string_view text(const ConvertedRecord& record) const {
    if (record.ownText) return ownTexts[record.textOffset];
    return std::string_view(texts).substr(record.textOffset, record.textSize);
  }
  const std::u16string& error(const ConvertedRecord& record) const {
    return errors[record.textOffset];
  }
  std::int64_t reportedSource(const ConvertedRecord& record) const {
    return reportedSources[record.textOffset];
  }
  // Appends a record of bank bits `bank`, 5.x time `time` and source Id
  // `source` that is not converted for `reason`, with the error line to
  // report.
  void addReported(std::uint8_t bank, std::int64_t time, std::int64_t source,
                   NotConvertedReason reason, std::u16string line);
  // Empties the batch, keeping its shared text buffer (the reader reserves it
  // once) and releasing the own ones.
  void clear();
};

}  // namespace migrel
