// The reading stage of a conversion: reads the 5.x storage in batches merged
// by time and turns each record into a message (PRI, text, originator, time,
// content digest) or the error line of a record that cannot be one, without
// touching the destination or the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "conversion/transfer/converted_batch.h"
#include "legacy/legacy_message.h"

class CZRStorage;

namespace migrel {

// The severity a message of 5.x bank `bank` gets when it carries no PRI
// prefix: the bank's own class, errors 3 (Error), warnings 4 (Warning),
// notices 5 (Notice), info 6 (Informational), debug 7 (Debug). Banks above 4
// do not occur; they get 7.
std::uint8_t bankSeverity(std::uint8_t bank);

// What a 5.x record's text becomes: its PRI (its prefix's, or the default
// facility with the bank's severity) and the text after the prefix, which
// points into `whole`.
struct MessageText {
  std::uint8_t pri = 0;
  std::string_view text;
};
MessageText messageTextOf(std::string_view whole, std::uint8_t bank, std::uint8_t defaultFacility);

// The content digest (messageDigest) of the message a 5.x record of bank
// `bank` with the whole text `whole` becomes as a message of `originator`.
std::uint64_t convertedDigestOf(std::string_view whole, std::uint8_t bank, std::int32_t originator,
                                std::uint8_t defaultFacility);

class BatchHandOver;

class BatchReader {
 public:
  // Longest message text a batch read delivers, in bytes. A record this long
  // may have been cut: it is read again whole into a buffer of its own, so no
  // text is ever cut.
  static constexpr std::int32_t kMaxMessageBytes = 100000;

  // All references must outlive the reader; `source` is open. A batch holds
  // `batchSize` records (more when the last time value has more rows). Each
  // read of the storage asks for as many records as `partBytes` holds at
  // kMaxMessageBytes each (at least one), which bounds the bytes of the
  // records read and not yet converted; a hand-over ends once its texts
  // reach `partBytes`, or with its batch.
  BatchReader(CZRStorage& source, const std::map<std::int64_t, std::int32_t>& originatorOf,
              std::uint8_t defaultFacility, std::uint32_t batchSize = kConversionBatchSize,
              std::size_t partBytes = kConversionPartBytes);

  // Reads the next part of a batch into `out` (cleared first; a buffer taken
  // from `handOver`), with the damaged stretches its reads met, holding room
  // in `handOver` for each text (whole) before it is read. A batch starts one
  // tick after the last record that was converted or whose time no reference
  // can hold; its parts hold, in the same order, exactly the records one read
  // of the whole batch would hand out. A part also ends before a text that
  // finds no room beside the bytes in flight; the next part waits for it.
  // `out.continued` says that more parts of the batch follow. Returns false
  // after the last part of the last batch (fewer than batchSize records),
  // which also carries `end`. Once `handOver` is closed it returns at once.
  bool read(ConvertedBatch& out, BatchHandOver& handOver);

  // Makes the first batch start at 5.x time `time` instead of the
  // storage's beginning (a conversion going on where an earlier one
  // stopped), as the rest of a batch of which `batchOffset` records were
  // read already (ConvertedBatch::batchOffset: 0 at the end of a whole
  // one). Before the first read.
  void startAt(std::int64_t time, std::uint32_t batchOffset) {
    nextStart_ = time;
    firstBatchOffset_ = batchOffset;
  }

 private:
  // Reads up to `count` more records of the current batch into raw_; false
  // when the read handed out fewer (the batch is the last one).
  bool readMore(std::uint32_t count, ConvertedBatch& out);
  // Converts `record` into `out`; false, with nothing added, when its text
  // finds no room in `handOver` (or the hand-over closed while it waited).
  bool convert(const LegacyMessage& record, ConvertedBatch& out, BatchHandOver& handOver);
  // Holds room for `bytes` of text of `out`, from what the part took already
  // or from `handOver`: waits while the part holds no room yet, else only
  // tries.
  bool holdRoom(ConvertedBatch& out, BatchHandOver& handOver, std::size_t bytes);

  // Room taken at once for short texts (less for small parts).
  static constexpr std::size_t kRoomChunkBytes = std::size_t{1} << 20;
  // After the last batch: counts the rows before 1601 per bank, the damage
  // that count met, and each bank's own message count.
  void readEnd(EndOfRead& end);

  CZRStorage& source_;
  const std::map<std::int64_t, std::int32_t>& originatorOf_;
  const std::uint8_t defaultFacility_;
  const std::uint32_t batchSize_;
  const std::size_t partBytes_;
  const std::uint32_t readRecords_;  // records asked for per read
  const std::size_t roomChunk_;
  std::int64_t nextStart_ = 0;
  // Within a batch: the records read so far, the time the next read starts
  // at, whether a failed read was reported already, and whether the last read
  // was full (none yet: unset).
  std::uint32_t batchRead_ = 0;
  // The records of the batch read before it began (a resumed run's first
  // batch), what the batch reads at most, and the offset of the first batch.
  std::uint32_t batchOffset_ = 0;
  std::uint32_t batchLimit_ = 0;
  std::uint32_t firstBatchOffset_ = 0;
  std::int64_t continueAt_ = 0;
  bool inBatch_ = false;
  bool batchFailed_ = false;
  std::optional<bool> lastReadFull_;
  // The records of the last read, converted up to rawNext_ (a part may end
  // before the rest); reused for every read.
  LegacyMessageBatch raw_;
  std::size_t rawNext_ = 0;
  std::size_t partHeld_ = 0;  // room the part being filled holds
  std::size_t roomLeft_ = 0;  // of which its texts do not use yet
};

}  // namespace migrel
