#include "conversion/transfer/transfer_lines.h"

#include <date/date.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "conversion/transfer/transfer_tally.h"
#include "legacy/czr_storage.h"
#include "legacy/czr_storage_sqlite.h"
#include "text/utf8.h"

namespace migrel {

namespace {

// A number beyond the banks gets a general phrase, since it must not index kBankNames.
const char* bankFileName(std::uint8_t bank) {
  return bank < CZRStorage::kBankCount ? CZRStorageSQLITE::kBankNames[bank] : "a bank";
}

// A legacy time (ticks since 1601) as a UTC calendar time.
std::string legacyTimeText(std::int64_t ticks) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  std::int64_t seconds = ticks / kTicksPerSecond;
  // Division truncates toward zero, so a negative time with a remainder would come out a second
  // late: -1 tick gives 0 seconds, corrected to -1, which is 1600-12-31 23:59:59.
  if (ticks % kTicksPerSecond < 0) --seconds;  // round toward the past
  const date::sys_seconds when{std::chrono::seconds(seconds - kSeconds1601To1970)};
  return date::format("%F %T UTC", when);
}

// Source Ids as a list of ranges: "7", "7, 9", "90000–90004, 90010". Beyond
// kShownRanges ranges, the count of the others.
std::string idRanges(const std::set<std::int64_t>& ids) {
  constexpr std::size_t kShownRanges = 20;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const std::int64_t id : ids) {
    if (!ranges.empty() && ranges.back().second < id && ranges.back().second + 1 == id) {
      ranges.back().second = id;
    } else {
      ranges.emplace_back(id, id);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < ranges.size() && i < kShownRanges; ++i) {
    const auto [first, last] = ranges[i];
    text += (i == 0 ? "" : ", ") +
            (first == last ? fmt::format("{}", first) : fmt::format("{}\u2013{}", first, last));
  }
  if (ranges.size() > kShownRanges)
    text += fmt::format(" and {} more", ranges.size() - kShownRanges);
  return text;
}

// " (at T)" or " (from T1 to T2)" of a span's times.
std::string spanTimes(const TimeSpanTally& span) {
  // Also taken when several messages share one time. Callers check the count first, so an empty
  // span is never worded.
  if (span.first == span.last) return fmt::format(" (at {})", legacyTimeText(span.first));
  return fmt::format(" (from {} to {})", legacyTimeText(span.first), legacyTimeText(span.last));
}

}  // namespace

std::u16string outOfRangeLine(std::uint8_t bank, std::int64_t time) {
  return fromUtf8(
      fmt::format("{}: message at time {} ({}) not converted: its time lies beyond what a message "
                  "reference can hold.",
                  bankFileName(bank), time, legacyTimeText(time)));
}

std::u16string damageLine(const LegacyReadDamage& damage) {
  const auto bank = static_cast<std::uint8_t>(damage.bank);
  if (!damage.resumed) {
    return fromUtf8(
        fmt::format("{} is damaged: its messages from {} ({}) to its end could not be read: {}.",
                    bankFileName(bank), legacyTimeText(damage.firstUnread), damage.firstUnread,
                    sqlite3_errstr(damage.code)));
  }
  return fromUtf8(fmt::format(
      "{} is damaged: its messages from {} ({}) to before its next readable message, at {} "
      "({}), could not be read: {}. The read goes on there.",
      bankFileName(bank), legacyTimeText(damage.firstUnread), damage.firstUnread,
      legacyTimeText(damage.resumedAt), damage.resumedAt, sqlite3_errstr(damage.code)));
}

std::u16string beforeRangeLine(std::uint8_t bank, std::int64_t count) {
  return fromUtf8(fmt::format(
      "{}: {} messages not converted: their times lie before 1601-01-01, where no message time "
      "can lie.",
      bankFileName(bank), count));
}

std::vector<NotConvertedKind> notConvertedKinds(const TransferTally& tally) {
  const NotConvertedTally& n = tally.notConverted;
  std::vector<NotConvertedKind> kinds;
  if (n.unknownSource > 0) {
    const bool one = n.unknownSourceIds.size() == 1;
    kinds.push_back({"unknown-source", n.unknownSource,
                     fmt::format("{} messages were not converted: their source {} {} {} not in "
                                 "the Sources table.",
                                 n.unknownSource, one ? "Id" : "Ids", idRanges(n.unknownSourceIds),
                                 one ? "is" : "are")});
  }
  if (n.beyondRange.count > 0) {
    kinds.push_back({"time-beyond-range", n.beyondRange.count,
                     fmt::format("{} messages were not converted: their times lie beyond what a "
                                 "message reference can hold{}.",
                                 n.beyondRange.count, spanTimes(n.beyondRange))});
  }
  if (n.notReadWhole.count > 0) {
    kinds.push_back({"not-read-whole", n.notReadWhole.count,
                     fmt::format("{} messages were not converted: their long texts could not be "
                                 "read again whole from the source storage{}.",
                                 n.notReadWhole.count, spanTimes(n.notReadWhole))});
  }
  if (n.writeFailed.count > 0) {
    kinds.push_back({"write-failed", n.writeFailed.count,
                     fmt::format("{} messages were not converted: the destination storage failed "
                                 "to write them{}.",
                                 n.writeFailed.count, spanTimes(n.writeFailed))});
  }
  if (tally.abandoned > 0) {
    kinds.push_back({"commit-failed", tally.abandoned,
                     fmt::format("{} messages were not converted: the destination storage failed "
                                 "to commit them (the data files are named above).",
                                 tally.abandoned)});
  }
  return kinds;
}

std::u16string notConvertedLines(const TransferTally& tally) {
  std::string text;
  // The line end is added here, so NotConvertedKind::line stays a bare sentence. With nothing to
  // report the result is empty.
  for (const NotConvertedKind& kind : notConvertedKinds(tally)) text += kind.line + "\r\n";
  return fromUtf8(text);
}

}  // namespace migrel
