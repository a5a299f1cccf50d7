#include "writer/storage_time.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "model/time_scale.h"

namespace migrel {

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

namespace {

// The zone's offset period that holds storage time `time`.
date::sys_info offsetPeriodOf(std::int64_t time, const date::time_zone& zone) {
  return zone.get_info(
      date::sys_seconds{std::chrono::seconds{floorDiv(time, kMicrosecondsPerSecond)}});
}

// Seconds since 1970 as storage time, held at the int64 limits (the first and
// last offset periods of a zone are open-ended).
std::int64_t secondsToStorageTime(date::sys_seconds instant) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / kMicrosecondsPerSecond;
  const std::int64_t s = instant.time_since_epoch().count();
  if (s > kMax) return std::numeric_limits<std::int64_t>::max();
  if (s < -kMax) return std::numeric_limits<std::int64_t>::min();
  return s * kMicrosecondsPerSecond;
}

}  // namespace

std::int32_t localHourOf(std::int64_t time, const date::time_zone& zone) {
  const std::int64_t offsetUs =
      static_cast<std::int64_t>(offsetPeriodOf(time, zone).offset.count()) * kMicrosecondsPerSecond;
  return static_cast<std::int32_t>(floorDiv(time + offsetUs, kMicrosecondsPerHour));
}

LocalHourSpan localHourSpanOf(std::int64_t time, const date::time_zone& zone) {
  const date::sys_info period = offsetPeriodOf(time, zone);
  const std::int64_t offsetUs =
      static_cast<std::int64_t>(period.offset.count()) * kMicrosecondsPerSecond;
  const std::int64_t hour = floorDiv(time + offsetUs, kMicrosecondsPerHour);
  // The wall-clock hour at this offset, cut to the offset's period: outside
  // it the same instants read as another local time.
  const std::int64_t wallStart = hour * kMicrosecondsPerHour - offsetUs;
  LocalHourSpan span;
  span.hour = static_cast<std::int32_t>(hour);
  span.start = std::max(wallStart, secondsToStorageTime(period.begin));
  span.end = std::min(wallStart + kMicrosecondsPerHour, secondsToStorageTime(period.end));
  return span;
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

}  // namespace migrel
