#include "writer/storage_time.h"

#include <chrono>

#include "model/time_scale.h"

namespace syslog {

std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Count from 0000-03-01 so that the leap day ends a (shifted) year; eras are
  // 400-year cycles of 146097 days.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;                        // [0, 399]
  const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;    // March = 0
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;  // [0, 365]
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;  // 719468 = days from 0000-03-01 to 1970-01-01
}

std::int32_t localHourOf(std::int64_t time, const date::time_zone& zone) {
  using std::chrono::seconds;
  const date::sys_seconds instant{seconds{floorDiv(time, kMicrosecondsPerSecond)}};
  const std::int64_t offsetUs =
      static_cast<std::int64_t>(zone.get_info(instant).offset.count()) * kMicrosecondsPerSecond;
  return static_cast<std::int32_t>(floorDiv(time + offsetUs, kMicrosecondsPerHour));
}

std::int64_t localSecondsToUtcSeconds(std::int64_t localSeconds, const date::time_zone& zone) {
  const date::local_seconds local{std::chrono::seconds{localSeconds}};
  const date::local_info info = zone.get_info(local);
  switch (info.result) {
    case date::local_info::nonexistent:
      // The gap ends where the second period begins.
      return info.second.begin.time_since_epoch().count();
    case date::local_info::ambiguous:  // first holds the earlier (pre-change) offset
    case date::local_info::unique:
    default:
      return localSeconds - info.first.offset.count();
  }
}

std::int64_t localHourToUtc(std::int32_t localHour, const date::time_zone& zone) {
  return localSecondsToUtcSeconds(static_cast<std::int64_t>(localHour) * 3600, zone) *
         kMicrosecondsPerSecond;
}

}  // namespace syslog
