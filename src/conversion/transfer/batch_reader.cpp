#include "conversion/transfer/batch_reader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "conversion/transfer/transfer_lines.h"
#include "conversion/verify/content_checksum.h"
#include "legacy/czr_storage.h"
#include "model/pri_prefix.h"
#include "model/syslog_codes.h"
#include "model/time_scale.h"

namespace migrel {

std::uint8_t bankSeverity(std::uint8_t bank) {
  // errors, warnings, notices, info, debug
  constexpr std::uint8_t kSeverityOfBank[5] = {3, 4, 5, 6, 7};
  return bank < CZRStorage::kBankCount ? kSeverityOfBank[bank] : 7;
}

BatchReader::BatchReader(CZRStorage& source,
                         const std::map<std::int64_t, std::int32_t>& originatorOf,
                         std::uint8_t defaultFacility, std::uint32_t batchSize,
                         std::size_t partBytes)
    : source_(source),
      originatorOf_(originatorOf),
      defaultFacility_(defaultFacility),
      batchSize_(batchSize),
      partBytes_(partBytes),
      readRecords_(static_cast<std::uint32_t>(std::max<std::size_t>(
          1, std::min<std::size_t>(partBytes / kMaxMessageBytes, batchSize)))) {
  raw_.reserve(readRecords_ + CZRStorage::kBankCount);
}

bool BatchReader::read(ConvertedBatch& out) {
  out.clear();
  if (!inBatch_) {
    inBatch_ = true;
    batchRead_ = 0;
    batchFailed_ = false;
    continueAt_ = nextStart_;
  }
  for (;;) {
    if (!readMore(std::min(readRecords_, batchSize_ - batchRead_), out)) {
      inBatch_ = false;
      out.last = true;
      readEnd(out.end);
      return false;
    }
    if (batchRead_ >= batchSize_) {
      inBatch_ = false;
      return true;
    }
    if (out.texts.size() >= partBytes_) {
      out.continued = true;
      return true;
    }
  }
}

namespace {

// Within one time value the merged read hands out the lower bank first, but
// the rows it adds after the last one asked for, to complete its last time
// value, come highest bank first. A read of part of a batch puts its last
// time value in the order one read of the whole batch gives it: bank order,
// then the `beyondBatch` rows past the batch's last record asked for, highest
// bank first (a bank holds one row per time).
void orderLastTime(LegacyMessageBatch& raw, std::size_t beyondBatch) {
  if (raw.empty()) return;
  const std::int64_t last = raw.back()->time;
  auto first = raw.end();
  while (first != raw.begin() && (*std::prev(first))->time == last) --first;
  std::stable_sort(first, raw.end(), [](const auto& a, const auto& b) {
    return LegacyBankOf(a->ref) < LegacyBankOf(b->ref);
  });
  const auto beyond = std::min(static_cast<std::ptrdiff_t>(beyondBatch), raw.end() - first);
  std::reverse(raw.end() - beyond, raw.end());
}

}  // namespace

bool BatchReader::readMore(std::uint32_t count, ConvertedBatch& out) {
  std::int64_t to = std::numeric_limits<std::int64_t>::max();
  const std::uint32_t status = source_.ReadMessages(&count, CZRStorage::kAllBanks, kMaxMessageBytes,
                                                    false, {}, continueAt_, &to, &raw_, nullptr);
  // A bank that refuses its query refuses every read of the batch: once.
  if (status != 0 && !batchFailed_) out.readFailed = batchFailed_ = true;
  for (LegacyReadDamage& stretch : source_.TakeReadDamage()) {
    out.damage.push_back(std::move(stretch));
  }
  batchRead_ += static_cast<std::uint32_t>(raw_.size());
  bool full = raw_.size() >= count;
  if (full && !raw_.empty()) {
    orderLastTime(raw_, batchRead_ > batchSize_ ? batchRead_ - batchSize_ : 0);
    const std::int64_t last = raw_.back()->time;
    if (last == std::numeric_limits<std::int64_t>::max()) {
      // Nothing can follow: a read of the whole batch would have ended here.
      full = batchRead_ >= batchSize_;
    } else {
      continueAt_ = last + 1;
    }
  }
  for (std::unique_ptr<LegacyMessage>& record : raw_) {
    convert(*record, out);
    record.reset();  // each record goes as soon as it is converted
  }
  raw_.clear();
  return full;
}

void BatchReader::readEnd(EndOfRead& end) {
  // Counting mode: times only, per bank, from the earliest time to just
  // before 1601.
  std::uint32_t count = std::numeric_limits<std::uint32_t>::max();
  std::int64_t to = -1;
  end.beforeRange.assign(CZRStorage::kBankCount, 0);
  source_.ReadMessages(&count, CZRStorage::kAllBanks, 0, false, {},
                       std::numeric_limits<std::int64_t>::min(), &to, nullptr, &end.beforeRange);
  end.damage = source_.TakeReadDamage();
  for (int bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    end.held[bank] = source_.CountMessages(1u << bank);
  }
}

void BatchReader::convert(const LegacyMessage& record, ConvertedBatch& out) {
  const std::int64_t legacyTime = record.time;
  const auto bank = static_cast<std::uint8_t>(LegacyBankOf(record.ref));
  // A time the reference cannot carry would land in a wrong day folder; such
  // a row is reported and the read goes on past it.
  if (!LegacyRefHoldsTime(legacyTime)) {
    nextStart_ =
        legacyTime < std::numeric_limits<std::int64_t>::max() ? legacyTime + 1 : legacyTime;
    out.addReported(bank, legacyTime, record.source, NotConvertedReason::TimeBeyondRange,
                    outOfRangeLine(bank, legacyTime));
    return;
  }
  const auto found = originatorOf_.find(record.source);
  if (found == originatorOf_.end()) {
    out.addReported(bank, legacyTime, record.source, NotConvertedReason::UnknownSource,
                    u"Unknown syslog originator in the source storage.");
    return;
  }

  // The batch read cuts texts at kMaxMessageBytes; a record that long may
  // have been cut, so it is read again alone and whole.
  const std::vector<std::uint8_t>* data = &record.data;
  LegacyMessageBatch whole;
  if (record.data.size() >= static_cast<std::size_t>(kMaxMessageBytes)) {
    source_.GetMessages({record.ref}, 0, false, &whole);
    if (whole.size() != 1) {
      out.addReported(bank, legacyTime, record.source, NotConvertedReason::NotReadWhole,
                      u"Failed to read messages from the source storage.");
      return;
    }
    data = &whole.front()->data;
  }

  std::uint8_t pri = migrel::makePri(defaultFacility_, bankSeverity(bank));
  const char* bytes = reinterpret_cast<const char*>(data->data());
  std::size_t size = data->size();
  if (const migrel::PriPrefix prefix = migrel::parsePriPrefix(bytes, size); prefix.found) {
    pri = prefix.pri;
    bytes += prefix.length;
    size -= prefix.length;
  }

  ConvertedRecord& converted = out.records.emplace_back();
  converted.time = migrel::toStorageTime(legacyTime);
  converted.originator = found->second;
  converted.severity = migrel::priSeverity(pri);
  converted.facility = migrel::priFacility(pri);
  converted.bank = bank;
  converted.textOffset = out.texts.size();
  converted.textSize = static_cast<std::uint32_t>(size);
  out.texts.append(bytes, size);
  converted.digest = messageDigest(converted.severity, converted.facility, converted.originator,
                                   std::string_view(bytes, size));
  nextStart_ = legacyTime + 1;
}

}  // namespace migrel
