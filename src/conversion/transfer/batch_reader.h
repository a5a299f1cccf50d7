// The reading stage of a conversion: reads the 5.x storage in batches merged
// by time and turns each record into a message (PRI, text, originator, time,
// content digest) or the error line of a record that cannot be one, without
// touching the destination or the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "conversion/transfer/converted_batch.h"
#include "legacy/legacy_message.h"

class CZRStorage;

namespace migrel {

// The severity a message of 5.x bank `bank` gets when it carries no PRI
// prefix: the bank's own class, errors 3 (Error), warnings 4 (Warning),
// notices 5 (Notice), info 6 (Informational), debug 7 (Debug). Banks above 4
// do not occur; they get 7.
std::uint8_t bankSeverity(std::uint8_t bank);

class BatchReader {
 public:
  // Longest message text a batch read delivers, in bytes; bounds the memory
  // of a batch. Records of this length are read again whole, so no text is
  // ever cut.
  static constexpr std::int32_t kMaxMessageBytes = 100000;

  // All references must outlive the reader; `source` is open. A batch holds
  // `batchSize` records (more when the last time value has more rows). Each
  // read of the storage asks for as many records as `partBytes` holds at
  // kMaxMessageBytes each (at least one), so what one read holds stays near
  // `partBytes` however long the messages are; a hand-over ends after the
  // read that brought its texts to `partBytes`, or with its batch.
  BatchReader(CZRStorage& source, const std::map<std::int64_t, std::int32_t>& originatorOf,
              std::uint8_t defaultFacility, std::uint32_t batchSize = kConversionBatchSize,
              std::size_t partBytes = kConversionPartBytes);

  // Reads the next part of a batch into `out` (cleared first), with the
  // damaged stretches its reads met. A batch starts one tick after the last
  // record that was converted or whose time no reference can hold; its parts
  // hold, in the same order, exactly the records one read of the whole batch
  // would hand out. `out.continued` says that more parts of the batch follow.
  // Returns false after the last part of the last batch (fewer than
  // batchSize records), which also carries `end`.
  bool read(ConvertedBatch& out);

 private:
  // Reads and converts up to `count` more records of the current batch
  // into `out`; false when the read handed out fewer (the batch is the last
  // one).
  bool readMore(std::uint32_t count, ConvertedBatch& out);
  void convert(const LegacyMessage& record, ConvertedBatch& out);
  // After the last batch: counts the rows before 1601 per bank, the damage
  // that count met, and each bank's own message count.
  void readEnd(EndOfRead& end);

  CZRStorage& source_;
  const std::map<std::int64_t, std::int32_t>& originatorOf_;
  const std::uint8_t defaultFacility_;
  const std::uint32_t batchSize_;
  const std::size_t partBytes_;
  const std::uint32_t readRecords_;  // records asked for per read
  std::int64_t nextStart_ = 0;
  // Within a batch: the records read so far, the time the next read starts
  // at, and whether a failed read was reported already.
  std::uint32_t batchRead_ = 0;
  std::int64_t continueAt_ = 0;
  bool inBatch_ = false;
  bool batchFailed_ = false;
  LegacyMessageBatch raw_;  // reused for every read
};

}  // namespace migrel
