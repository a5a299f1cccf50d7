/*
 * Formats times as text: formatLegacyTime converts its ticks to microseconds and passes them on,
 * so both functions share one zone handling and one fallback.
 */
#include "cli/report_format.h"

#include <fmt/format.h>

#include "model/time_scale.h"

namespace migrel {

std::string formatStorageTime(std::int64_t time, const date::time_zone* zone) {
  // floor rounds towards the past before 1970 too: -1 us becomes 1969-12-31 23:59:59, not
  // 1970-01-01 00:00:00.
  const auto instant = date::floor<std::chrono::seconds>(
      date::sys_time<std::chrono::microseconds>(std::chrono::microseconds(time)));
  try {
    if (zone != nullptr) return date::format("%F %T", date::make_zoned(zone, instant));
    return date::format("%F %T", instant);
  } catch (const std::exception&) {
    return fmt::format("{} us", time);  // outside the calendar the library handles
  }
}

std::string formatLegacyTime(std::int64_t ticks, const date::time_zone* zone) {
  return formatStorageTime(migrel::toStorageTime(ticks), zone);
}

}  // namespace migrel
