#include "conversion/transfer/transfer_lines.h"

#include <date/date.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>

#include "conversion/transfer/wide_text.h"
#include "legacy/czr_storage.h"
#include "legacy/czr_storage_sqlite.h"

namespace migrel {

namespace {

const char* bankFileName(std::uint8_t bank) {
  return bank < CZRStorage::kBankCount ? CZRStorageSQLITE::kBankNames[bank] : "a bank";
}

// A legacy time (ticks since 1601) as a UTC calendar time.
std::string legacyTimeText(std::int64_t ticks) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  std::int64_t seconds = ticks / kTicksPerSecond;
  if (ticks % kTicksPerSecond < 0) --seconds;  // round toward the past
  const date::sys_seconds when{std::chrono::seconds(seconds - kSeconds1601To1970)};
  return date::format("%F %T UTC", when);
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
  const std::string after =
      damage.resumed
          ? fmt::format("{} ({})", legacyTimeText(damage.resumedAt - 1), damage.resumedAt - 1)
          : std::string("the end");
  return fromUtf8(fmt::format(
      "{} is damaged: the messages from {} ({}) to {} could not be read: {}. The read goes on "
      "after them.",
      bankFileName(bank), legacyTimeText(damage.firstUnread), damage.firstUnread, after,
      sqlite3_errstr(damage.code)));
}

std::u16string beforeRangeLine(std::uint8_t bank, std::int64_t count) {
  return fromUtf8(fmt::format(
      "{}: {} messages not converted: their times lie before 1601-01-01, where no message time "
      "can lie.",
      bankFileName(bank), count));
}

}  // namespace migrel
