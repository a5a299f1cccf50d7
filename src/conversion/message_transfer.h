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
  // Reports messages the writer abandoned since the last look; false when
  // the report asked to stop.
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
  syslog::SyslogMessage message_;  // reused for every record
};

}  // namespace migrel
