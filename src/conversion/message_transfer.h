// The worker of a conversion: copies every 5.x message into the 6.2 storage.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "conversion/transfer_tally.h"
#include "model/syslog_message.h"

class CZRStorage;
struct LegacyMessage;

namespace syslog {
class StorageWriter;
}

namespace migrel {

class TransferReport;

// The severity a message of 5.x bank `bank` gets when it carries no PRI
// prefix: the bank's own class, errors 3 (Error), warnings 4 (Warning),
// notices 5 (Notice), info 6 (Informational), debug 7 (Debug). Banks above 4
// do not occur; they get 7.
std::uint8_t bankSeverity(std::uint8_t bank);

class MessageTransfer {
 public:
  // Records per read, and the size below which a batch is the last one.
  static constexpr std::uint32_t kBatchSize = 100000;
  // Longest message text a batch read delivers, in bytes; bounds the memory
  // of a batch. Records of this length are read again whole before they are
  // written, so no text is ever cut.
  static constexpr std::int32_t kMaxMessageBytes = 100000;

  // All references must outlive run(). `source` and `writer` are open.
  MessageTransfer(TransferReport& report, CZRStorage& source, syslog::StorageWriter& writer,
                  const std::map<std::int32_t, std::int32_t>& originatorOf,
                  std::uint8_t defaultFacility, TransferTally& tally);

  // Reads the source in batches, converts and writes each record, appends a
  // count line per batch and an error line per failure to `report`, and stops
  // after the last (short) batch, or after a full batch when the job was
  // canceled or stopped on errors. Closes the source and the writer.
  void run();

 private:
  // Converts and writes one record; false when an error report asked to stop.
  bool transfer(const LegacyMessage& record);
  // After the last batch: reports, once per bank, the rows dated before 1601
  // (negative times), which the read starting at time 0 never reaches, and
  // counts them in the tally. False when a report asked to stop.
  bool reportTimesBefore1601();
  // Reports each damaged stretch the reads met since the last look; false
  // when a report asked to stop.
  bool reportDamage();
  // After the last batch: counts in the tally, for every damaged bank, the
  // rows its counters hold that the read did not reach.
  void countUnreadable();
  // Reports the failures of data files and the messages the writer
  // abandoned since the last look; false when a report asked to stop.
  bool reportAbandoned();

  TransferReport& report_;
  CZRStorage& source_;
  syslog::StorageWriter& writer_;
  const std::map<std::int32_t, std::int32_t>& originatorOf_;
  const std::uint8_t defaultFacility_;
  TransferTally& tally_;
  std::int64_t nextStart_ = 0;
  std::int64_t messageCount_ = 0;
  std::uint64_t abandonedSeen_ = 0;
  std::size_t fileFailuresSeen_ = 0;
  std::int64_t readPerBank_[8] = {};
  std::int64_t beforeRangePerBank_[8] = {};
  bool damagedBanks_[8] = {};
  syslog::SyslogMessage message_;  // reused for every record
};

}  // namespace migrel
