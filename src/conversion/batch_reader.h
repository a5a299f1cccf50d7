// The reading stage of a conversion: reads the 5.x storage in batches merged
// by time and turns each record into a message (PRI, text, originator, time,
// content digest) or the error line of a record that cannot be one, without
// touching the destination or the results.
#pragma once

#include <cstdint>
#include <map>

#include "conversion/converted_batch.h"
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

  // All references must outlive the reader; `source` is open. A read asks
  // for `batchSize` records (more when the last time value has more rows).
  BatchReader(CZRStorage& source, const std::map<std::int32_t, std::int32_t>& originatorOf,
              std::uint8_t defaultFacility, std::uint32_t batchSize = kConversionBatchSize);

  // Reads the next batch into `out` (cleared first), with the damaged
  // stretches the read met. Each read continues one tick after the last
  // record that was converted or whose time no reference can hold. Returns
  // false when the batch was the last one (fewer than batchSize records);
  // that batch also carries `end`.
  bool read(ConvertedBatch& out);

 private:
  void convert(const LegacyMessage& record, ConvertedBatch& out);
  // After the last batch: counts the rows before 1601 per bank, the damage
  // that count met, and each bank's own message count.
  void readEnd(EndOfRead& end);

  CZRStorage& source_;
  const std::map<std::int32_t, std::int32_t>& originatorOf_;
  const std::uint8_t defaultFacility_;
  const std::uint32_t batchSize_;
  std::int64_t nextStart_ = 0;
  LegacyMessageBatch raw_;  // reused for every read
};

}  // namespace migrel
