#include "conversion/transfer/batch_reader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "conversion/transfer/batch_hand_over.h"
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

MessageText messageTextOf(std::string_view whole, std::uint8_t bank, std::uint8_t defaultFacility) {
  MessageText out{migrel::makePri(defaultFacility, bankSeverity(bank)), whole};
  if (const migrel::PriPrefix prefix = migrel::parsePriPrefix(whole.data(), whole.size());
      prefix.found) {
    out.pri = prefix.pri;
    out.text.remove_prefix(prefix.length);
  }
  return out;
}

std::uint64_t convertedDigestOf(std::string_view whole, std::uint8_t bank, std::int32_t originator,
                                std::uint8_t defaultFacility) {
  const MessageText parsed = messageTextOf(whole, bank, defaultFacility);
  return messageDigest(migrel::priSeverity(parsed.pri), migrel::priFacility(parsed.pri), originator,
                       parsed.text);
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
          1, std::min<std::size_t>(partBytes / kMaxMessageBytes, batchSize)))),
      roomChunk_(std::min<std::size_t>(kRoomChunkBytes, partBytes / 8)) {
  raw_.reserve(readRecords_ + CZRStorage::kBankCount);
}

bool BatchReader::read(ConvertedBatch& out, BatchHandOver& handOver) {
  out.clear();
  // The shared buffer never grows past a part and one short text: reserved
  // once, it is never moved (only the pages written to take memory).
  out.texts.reserve(partBytes_ + kMaxMessageBytes);
  partHeld_ = 0;
  roomLeft_ = 0;
  if (!inBatch_) {
    inBatch_ = true;
    // The first batch after a resume is the rest of the batch the earlier
    // run was in, so that the batches fall where one run's would.
    batchOffset_ = std::exchange(firstBatchOffset_, 0);
    batchLimit_ = batchSize_ - std::min(batchOffset_, batchSize_ - 1);
    batchRead_ = 0;
    batchFailed_ = false;
    continueAt_ = nextStart_;
    lastReadFull_.reset();
  }
  for (;;) {
    for (; rawNext_ < raw_.size(); ++rawNext_) {
      if (partHeld_ >= partBytes_ || !convert(*raw_[rawNext_], out, handOver)) {
        out.continued = true;
        return true;
      }
      raw_[rawNext_].reset();  // each record goes as soon as it is converted
    }
    if (lastReadFull_) {
      if (!*lastReadFull_) {
        inBatch_ = false;
        out.last = true;
        out.nextStart = nextStart_;
        out.batchOffset = batchOffset_ + batchRead_;
        readEnd(out.end);
        return false;
      }
      if (batchRead_ >= batchLimit_) {
        inBatch_ = false;
        out.nextStart = nextStart_;
        return true;
      }
      if (partHeld_ >= partBytes_) {
        out.continued = true;
        return true;
      }
    }
    lastReadFull_ = readMore(std::min(readRecords_, batchLimit_ - batchRead_), out);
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
  raw_.clear();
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
    orderLastTime(raw_, batchRead_ > batchLimit_ ? batchRead_ - batchLimit_ : 0);
    const std::int64_t last = raw_.back()->time;
    if (last == std::numeric_limits<std::int64_t>::max()) {
      // Nothing can follow: a read of the whole batch would have ended here.
      full = batchRead_ >= batchLimit_;
    } else {
      continueAt_ = last + 1;
    }
  }
  rawNext_ = 0;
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

bool BatchReader::holdRoom(ConvertedBatch& out, BatchHandOver& handOver, std::size_t bytes) {
  if (bytes <= roomLeft_) {
    roomLeft_ -= bytes;
    return true;
  }
  const std::size_t need = bytes - roomLeft_;
  // A part that holds room already ends instead of waiting: the room it
  // would wait for may be its own. Short texts take room a chunk at a time,
  // so that the hand-over's lock is not taken for each of them.
  std::size_t taken = 0;
  if (partHeld_ == 0) {
    if (handOver.hold(&out, need)) taken = need;
  } else if (const std::size_t chunk = std::max(need, roomChunk_);
             chunk > need && handOver.tryHold(&out, chunk)) {
    taken = chunk;
  } else if (handOver.tryHold(&out, need)) {
    taken = need;
  }
  if (taken == 0 && need != 0) return false;
  partHeld_ += taken;
  roomLeft_ = roomLeft_ + taken - bytes;
  return true;
}

bool BatchReader::convert(const LegacyMessage& record, ConvertedBatch& out,
                          BatchHandOver& handOver) {
  const std::int64_t legacyTime = record.time;
  const auto bank = static_cast<std::uint8_t>(LegacyBankOf(record.ref));
  // A time the reference cannot carry would land in a wrong day folder; such
  // a row is reported and the read goes on past it.
  if (!LegacyRefHoldsTime(legacyTime)) {
    nextStart_ =
        legacyTime < std::numeric_limits<std::int64_t>::max() ? legacyTime + 1 : legacyTime;
    out.addReported(bank, legacyTime, record.source, NotConvertedReason::TimeBeyondRange,
                    outOfRangeLine(bank, legacyTime));
    return true;
  }
  const auto found = originatorOf_.find(record.source);
  if (found == originatorOf_.end()) {
    out.addReported(bank, legacyTime, record.source, NotConvertedReason::UnknownSource,
                    u"Unknown syslog originator in the source storage.");
    return true;
  }
  auto notReadWhole = [&] {
    out.addReported(bank, legacyTime, record.source, NotConvertedReason::NotReadWhole,
                    u"Failed to read messages from the source storage.");
  };
  if (record.damaged) {
    notReadWhole();
    return true;
  }

  // The batch read cuts texts at kMaxMessageBytes: a longer one is read
  // again whole, into a buffer of its own. Its room is held first.
  const bool cut = record.size > record.data.size();
  if (!holdRoom(out, handOver, cut ? record.size : record.data.size())) return false;
  std::string_view whole(reinterpret_cast<const char*>(record.data.data()), record.data.size());
  if (cut) {
    std::string& own = out.ownTexts.emplace_back();
    if (source_.AppendMessageBytes(record.ref, own) != 0) {
      out.ownTexts.pop_back();
      notReadWhole();
      return true;
    }
    whole = own;
  }

  const MessageText parsed = messageTextOf(whole, bank, defaultFacility_);
  const std::uint8_t pri = parsed.pri;
  std::string_view text = parsed.text;

  ConvertedRecord& converted = out.records.emplace_back();
  converted.time = migrel::toStorageTime(legacyTime);
  converted.originator = found->second;
  converted.severity = migrel::priSeverity(pri);
  converted.facility = migrel::priFacility(pri);
  converted.bank = bank;
  converted.textSize = static_cast<std::uint32_t>(text.size());
  if (cut) {
    std::string& own = out.ownTexts.back();
    own.erase(0, own.size() - text.size());  // the prefix, if any
    converted.ownText = true;
    converted.textOffset = out.ownTexts.size() - 1;
    text = own;
  } else {
    converted.textOffset = out.texts.size();
    out.texts.append(text);
  }
  converted.digest =
      messageDigest(converted.severity, converted.facility, converted.originator, text);
  if (bank < CZRStorage::kBankCount) out.lastOfBank[bank] = {true, legacyTime, converted.digest};
  nextStart_ = legacyTime + 1;
  return true;
}

}  // namespace migrel
