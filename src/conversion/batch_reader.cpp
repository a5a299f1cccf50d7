#include "conversion/batch_reader.h"

#include <limits>

#include "conversion/content_checksum.h"
#include "legacy/czr_storage.h"
#include "model/pri_prefix.h"
#include "model/syslog_codes.h"
#include "model/time_scale.h"

namespace migrel {

BatchReader::BatchReader(CZRStorage& source,
                         const std::map<std::int32_t, std::int32_t>& originatorOf,
                         std::uint8_t defaultFacility)
    : source_(source), originatorOf_(originatorOf), defaultFacility_(defaultFacility) {
  raw_.reserve(kBatchSize + 5);
}

bool BatchReader::read(ConvertedBatch& out) {
  out.clear();
  std::uint32_t count = kBatchSize;
  std::int64_t to = std::numeric_limits<std::int64_t>::max();
  out.readFailed = source_.ReadMessages(&count, 255, kMaxMessageBytes, false, {}, nextStart_, &to,
                                        &raw_, nullptr) != 0;
  out.recordsRead = raw_.size();
  out.records.reserve(raw_.size());
  for (std::unique_ptr<LegacyMessage>& record : raw_) {
    convert(*record, out);
    record.reset();  // each record goes as soon as it is converted
  }
  raw_.clear();
  return out.recordsRead >= kBatchSize;
}

void BatchReader::convert(const LegacyMessage& record, ConvertedBatch& out) {
  // Records come in ascending time order. One that seems to go back lies
  // beyond the times a reference can carry; taking its time would restart the
  // read at the beginning and copy everything again.
  const std::int64_t legacyTime = record.ref >> 3;
  if (legacyTime + 1 < nextStart_) {
    out.addReported(u"Failed to read messages from the source storage.");
    return;
  }
  const auto found = originatorOf_.find(record.source);
  if (found == originatorOf_.end()) {
    out.addReported(u"Unknown syslog originator in the source storage.");
    return;
  }

  // The batch read cuts texts at kMaxMessageBytes; a record that long may
  // have been cut, so it is read again alone and whole.
  const std::vector<std::uint8_t>* data = &record.data;
  LegacyMessageBatch whole;
  if (record.data.size() >= static_cast<std::size_t>(kMaxMessageBytes)) {
    source_.GetMessages({record.ref}, 0, false, &whole);
    if (whole.size() != 1) {
      out.addReported(u"Failed to read messages from the source storage.");
      return;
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

  ConvertedRecord& converted = out.records.emplace_back();
  converted.time = syslog::toStorageTime(legacyTime);
  converted.originator = found->second;
  converted.severity = syslog::priSeverity(pri);
  converted.facility = syslog::priFacility(pri);
  converted.bank = bank < 5 ? bank : 4;
  converted.textOffset = out.texts.size();
  converted.textSize = static_cast<std::uint32_t>(size);
  out.texts.append(bytes, size);
  converted.digest = messageDigest(converted.severity, converted.facility, converted.originator,
                                   std::string_view(bytes, size));
  nextStart_ = legacyTime + 1;
}

}  // namespace migrel
