#include "conversion/message_transfer.h"

#include <fmt/format.h>

#include <limits>

#include "conversion/transfer_report.h"
#include "conversion/wide_text.h"
#include "legacy/czr_storage.h"
#include "model/pri_prefix.h"
#include "model/syslog_codes.h"
#include "model/time_scale.h"
#include "writer/storage_writer.h"

namespace migrel {

MessageTransfer::MessageTransfer(TransferReport& report, CZRStorage& source,
                                 syslog::StorageWriter& writer,
                                 const std::map<std::int32_t, std::int32_t>& originatorOf,
                                 std::uint8_t defaultFacility, TransferTally& tally)
    : report_(report),
      source_(source),
      writer_(writer),
      originatorOf_(originatorOf),
      defaultFacility_(defaultFacility),
      tally_(tally) {}

bool MessageTransfer::transfer(const LegacyMessage& record) {
  // Records come in ascending time order. One that seems to go back lies
  // beyond the times a reference can carry; taking its time would restart the
  // read at the beginning and copy everything again.
  const std::int64_t legacyTime = record.ref >> 3;
  if (legacyTime + 1 < nextStart_) {
    return report_.reportError(u"Failed to read messages from the source storage.");
  }

  const auto found = originatorOf_.find(record.source);
  if (found == originatorOf_.end()) {
    return report_.reportError(u"Unknown syslog originator in the source storage.");
  }

  // The batch read cuts texts at kMaxMessageBytes to bound its memory; a
  // record that long may have been cut, so it is read again alone and whole.
  const std::vector<std::uint8_t>* data = &record.data;
  LegacyMessageBatch whole;
  if (record.data.size() >= static_cast<std::size_t>(kMaxMessageBytes)) {
    source_.GetMessages({record.ref}, 0, false, &whole);
    if (whole.size() != 1) {
      return report_.reportError(u"Failed to read messages from the source storage.");
    }
    data = &whole.front()->data;
  }

  const auto bank = static_cast<std::uint8_t>(record.ref & 7);
  std::uint8_t pri = syslog::makePri(defaultFacility_, bank);
  const char* bytes = reinterpret_cast<const char*>(data->data());
  std::size_t size = data->size();
  if (const syslog::PriPrefix prefix = syslog::parsePriPrefix(bytes, size); prefix.found) {
    pri = prefix.pri;
    bytes += prefix.length;
    size -= prefix.length;
  }

  message_.time = syslog::toStorageTime(legacyTime);
  message_.text.assign(bytes, size);
  message_.originator = found->second;
  message_.severity = syslog::priSeverity(pri);
  message_.facility = syslog::priFacility(pri);
  nextStart_ = legacyTime + 1;

  const bool written = writer_.write(message_);
  if (written) {
    tally_.written.add(
        messageDigest(message_.severity, message_.facility, message_.originator, message_.text));
    ++tally_.writtenPerBank[bank < 5 ? bank : 4];
    ++tally_.writtenPerSeverity[message_.severity];
  }
  // A commit that failed inside this write dropped messages written before it.
  if (!reportAbandoned()) return false;
  if (!written) return report_.reportError(u"Failed to write messages to the destination storage.");
  return true;
}

bool MessageTransfer::reportAbandoned() {
  const std::uint64_t abandoned = writer_.abandonedMessages();
  if (abandoned == abandonedSeen_) return true;
  const std::uint64_t fresh = abandoned - abandonedSeen_;
  abandonedSeen_ = abandoned;
  tally_.abandoned += static_cast<std::int64_t>(fresh);
  return report_.reportError(fromUtf8(fmt::format(
      "{} syslog messages were lost: the destination storage failed to commit them.", fresh)));
}

void MessageTransfer::run() {
  LegacyMessageBatch batch;
  batch.reserve(kBatchSize + 5);
  bool stop = false;
  while (!stop) {
    std::uint32_t count = kBatchSize;
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    const std::uint32_t status = source_.ReadMessages(&count, 255, kMaxMessageBytes, false, {},
                                                      nextStart_, &to, &batch, nullptr);
    if (status != 0 && !report_.reportError(u"Failed to read messages from the source storage.")) {
      break;
    }

    const std::size_t records = batch.size();
    bool goOn = true;
    for (std::unique_ptr<LegacyMessage>& record : batch) {
      if (goOn) {
        ++messageCount_;
        tally_.messagesRead.store(messageCount_, std::memory_order_relaxed);
        goOn = transfer(*record);
      }
      record.reset();  // each record goes as soon as it is done
    }
    batch.clear();

    report_.appendResults(
        fromUtf8(fmt::format("{} syslog messages have been converted.\r\n", messageCount_)));
    if (records < kBatchSize) {
      report_.appendResults(u"Finished.\r\n");
      report_.setFinished();
      break;
    }
    switch (report_.state()) {
      case ConversionState::Running:
        break;
      case ConversionState::Canceled:
        report_.appendResults(u"Canceled.\r\n");
        stop = true;
        break;
      default:
        stop = true;
        break;
    }
  }

  source_.Close();
  writer_.close();
  // Closing commits the last transaction; a failure there abandons messages too.
  reportAbandoned();
}

}  // namespace migrel
