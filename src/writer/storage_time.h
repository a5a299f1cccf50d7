// Local hours of the storage zone and their UTC instants.
//
// A local hour number counts wall-clock hours since 1970-01-01 00:00 local
// time, so every local date d spans exactly the numbers 24*d ... 24*d+23, also
// on days on which the zone changes its offset. Storage times are microseconds
// since 1970-01-01 00:00:00 UTC.
#pragma once

#include <date/tz.h>

#include <cstdint>

namespace migrel {

// Division and remainder rounding toward negative infinity (hours and days
// before 1970 are negative and must still fall into the right day).
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b) {
  return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of the proleptic Gregorian date year-month-day. Month
// and day are not range-checked; they enter the day-count formula as given
// (month 13 counts as January of the next year, day 0 as the day before the 1st).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);

// The local hour number of storage time `time` in `zone`: the UTC offset in
// force at that instant is added before the hour is taken (floor division).
std::int32_t localHourOf(std::int64_t time, const date::time_zone& zone);

// A local hour number together with the stretch of instants [start, end)
// around a given instant that share both that hour and the zone's UTC offset.
struct LocalHourSpan {
  std::int32_t hour = 0;
  std::int64_t start = 0;  // storage time, inclusive
  std::int64_t end = 0;    // storage time, exclusive
};

// The local hour of `time` (as localHourOf) and its span: the part of that
// wall-clock hour, read with the offset in force at `time`, that lies inside
// the zone's period of that offset. Every instant of the span has the same
// local hour, so a caller may reuse the result for any time in [start, end)
// without consulting the zone; `time` itself always lies in it. Where clocks
// go back, a wall-clock hour can occur in two offset periods; each occurrence
// is a span of its own, and an instant of the neighbouring hour never falls
// into either.
LocalHourSpan localHourSpanOf(std::int64_t time, const date::time_zone& zone);

// The UTC instant (storage time) at which local hour `localHour` begins:
// - a unique local time: that time minus its offset;
// - a local time inside a gap (clocks jumped forward): the instant the gap ends;
// - a repeated local time (clocks went back): the earlier of its two instants.
// Never fails.
std::int64_t localHourToUtc(std::int32_t localHour, const date::time_zone& zone);

// The same rule for any local time given in whole seconds since 1970-01-01
// 00:00 local time; the result is in seconds since 1970 UTC.
std::int64_t localSecondsToUtcSeconds(std::int64_t localSeconds, const date::time_zone& zone);

}  // namespace migrel
