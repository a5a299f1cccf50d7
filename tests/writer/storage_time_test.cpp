#include "writer/storage_time.h"

#include <gtest/gtest.h>

#include <optional>

#include "model/time_zone.h"
#include "writer_test_util.h"

namespace migrel {
namespace {

using writer_test::localHour;
using writer_test::utcMicros;

TEST(DaysFromCivil, CountsProlepticGregorianDaysAndTakesOddMonthsAsTheyAre) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(daysFromCivil(2023, 1, 15), 19372);
  EXPECT_EQ(daysFromCivil(1, 1, 1), -719162);
  // Not range-checked: month 13 is the next January, day 0 the day before the 1st.
  EXPECT_EQ(daysFromCivil(2022, 13, 15), daysFromCivil(2023, 1, 15));
  EXPECT_EQ(daysFromCivil(2023, 2, 0), daysFromCivil(2023, 1, 31));
}

TEST(FloorDivision, RoundsTowardNegativeInfinity) {
  EXPECT_EQ(floorDiv(-1, 24), -1);
  EXPECT_EQ(floorDiv(-24, 24), -1);
  EXPECT_EQ(floorDiv(-25, 24), -2);
  EXPECT_EQ(floorDiv(23, 24), 0);
  EXPECT_EQ(floorMod(-1, 8), 7);
}

// Local hour of an instant, and the instant at which that hour begins, in real zones.
TEST(LocalHours, MapInstantsToWallClockHoursAndBack) {
  struct Case {
    const char* zone;
    std::int64_t instant;       // storage time of a message
    std::int32_t hour;          // its local hour number
    std::int64_t hourStartUtc;  // localHourToUtc(hour)
  };
  const Case cases[] = {
      // Berlin winter (+1): 12:30 UTC is 13:30 local.
      {"Europe/Berlin", utcMicros(2023, 1, 15, 12, 30), localHour(2023, 1, 15, 13),
       utcMicros(2023, 1, 15, 12)},
      // Berlin spring: 01:00 UTC, clocks jump from 02:00 to 03:00 local.
      {"Europe/Berlin", utcMicros(2023, 3, 26, 0, 59), localHour(2023, 3, 26, 1),
       utcMicros(2023, 3, 26, 0)},
      {"Europe/Berlin", utcMicros(2023, 3, 26, 1, 0), localHour(2023, 3, 26, 3),
       utcMicros(2023, 3, 26, 1)},
      // Berlin autumn: 02:00-03:00 local happens twice; the hour begins at its first pass.
      {"Europe/Berlin", utcMicros(2023, 10, 29, 0, 30), localHour(2023, 10, 29, 2),
       utcMicros(2023, 10, 29, 0)},
      {"Europe/Berlin", utcMicros(2023, 10, 29, 1, 30), localHour(2023, 10, 29, 2),
       utcMicros(2023, 10, 29, 0)},
      // Lord Howe, April: 02:00 (+11) goes back to 01:30 (+10:30); 01:30-02:00 repeats.
      {"Australia/Lord_Howe", utcMicros(2023, 4, 1, 14, 45), localHour(2023, 4, 2, 1),
       utcMicros(2023, 4, 1, 14)},
      {"Australia/Lord_Howe", utcMicros(2023, 4, 1, 15, 15), localHour(2023, 4, 2, 1),
       utcMicros(2023, 4, 1, 14)},
      // Lord Howe, October: 02:00 (+10:30) jumps to 02:30 (+11); hour 2 begins at the jump.
      {"Australia/Lord_Howe", utcMicros(2023, 9, 30, 15, 40), localHour(2023, 10, 1, 2),
       utcMicros(2023, 9, 30, 15, 30)},
      // Kathmandu (+5:45): local hours begin at a quarter past UTC hours.
      {"Asia/Kathmandu", utcMicros(2023, 1, 15, 0, 0), localHour(2023, 1, 15, 5),
       utcMicros(2023, 1, 14, 23, 15)},
      // Before 1970 the hour numbers are negative and still floor-divided.
      {"Etc/UTC", -1, -1, utcMicros(1969, 12, 31, 23)},
      {"America/New_York", utcMicros(1970, 1, 1, 1), -4, utcMicros(1970, 1, 1, 1)},
      {"Etc/UTC", utcMicros(1969, 12, 31, 0, 0), -24, utcMicros(1969, 12, 31, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " @" << c.instant);
    const date::time_zone& zone = *findTimeZone(c.zone);
    EXPECT_EQ(localHourOf(c.instant, zone), c.hour);
    EXPECT_EQ(localHourToUtc(c.hour, zone), c.hourStartUtc);
  }
}

TEST(LocalHours, GapHoursBeginWhereTheGapEndsAndRepeatedHoursAtTheirFirstPass) {
  const date::time_zone& berlin = *findTimeZone("Europe/Berlin");
  // 02:00 on the spring day does not exist: it maps to the jump (01:00 UTC),
  // the same instant as 03:00, so the hour before it ends there.
  EXPECT_EQ(localHourToUtc(localHour(2023, 3, 26, 2), berlin), utcMicros(2023, 3, 26, 1));
  EXPECT_EQ(localHourToUtc(localHour(2023, 3, 26, 3), berlin), utcMicros(2023, 3, 26, 1));
  // Hour 2 of the autumn day spans both passes: 00:00 to 02:00 UTC.
  EXPECT_EQ(localHourToUtc(localHour(2023, 10, 29, 3), berlin), utcMicros(2023, 10, 29, 2));

  // Midnights that fall into a gap or repeat (Cuba changes at midnight).
  const date::time_zone& havana = *findTimeZone("America/Havana");
  EXPECT_EQ(localHourToUtc(localHour(2023, 3, 12, 0), havana), utcMicros(2023, 3, 12, 5));
  EXPECT_EQ(localHourToUtc(localHour(2023, 11, 5, 0), havana), utcMicros(2023, 11, 5, 4));
}

// The writer reuses a span for every later message inside it. Sweeping each
// offset change of several zones, every reused or fresh span must give the
// hour that the direct computation gives, at the probe and at both its ends.
TEST(LocalHourSpans, AgreeWithTheDirectComputationAroundEveryOffsetChange) {
  struct Case {
    const char* zone;
    int fromYear;
    int toYear;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1975, 2030},       {"Antarctica/Troll", 2005, 2030},
      {"Pacific/Chatham", 1975, 2030},     {"America/St_Johns", 1975, 2030},
      {"Australia/Lord_Howe", 1980, 2030}, {"America/Havana", 1975, 2030},
      {"Asia/Kathmandu", 1900, 2030},      {"Europe/Amsterdam", 1900, 1950},
      {"America/Caracas", 2000, 2030},     {"Europe/Dublin", 1965, 2030},
  };
  constexpr std::int64_t kStep = 5 * 60 * 1000000LL;
  constexpr std::int64_t kWindow = 3 * 3600 * 1000000LL;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const date::time_zone& zone = *findTimeZone(c.zone);
    const std::int64_t last = utcMicros(c.toYear, 1, 1, 0);
    std::int64_t change = utcMicros(c.fromYear, 1, 1, 0);
    for (;;) {
      const auto end = zone.get_info(date::sys_seconds(std::chrono::seconds(change / 1000000)))
                           .end.time_since_epoch()
                           .count();
      if (end >= last / 1000000) break;
      change = end * 1000000;
      std::optional<LocalHourSpan> cached;
      for (std::int64_t probe = change - kWindow; probe <= change + kWindow; probe += kStep) {
        for (const std::int64_t t : {probe - 1, probe, probe + 1}) {
          const std::int32_t expected = writer_test::wallClockHour(t, zone);
          if (cached && cached->start <= t && t < cached->end) {
            ASSERT_EQ(cached->hour, expected) << "reused span, t=" << t;
            continue;
          }
          cached = localHourSpanOf(t, zone);
          ASSERT_EQ(cached->hour, expected) << "t=" << t;
          ASSERT_LE(cached->start, t);
          ASSERT_LT(t, cached->end);
          ASSERT_EQ(writer_test::wallClockHour(cached->start, zone), expected) << "t=" << t;
          ASSERT_EQ(writer_test::wallClockHour(cached->end - 1, zone), expected) << "t=" << t;
        }
      }
    }
  }
}

TEST(LocalHourSpans, EndAtTheOffsetChangeAndResumeAfterIt) {
  // Troll goes back two hours at 01:00 UTC: 02:30 (+02) and 01:30 (+00).
  const date::time_zone& troll = *findTimeZone("Antarctica/Troll");
  LocalHourSpan span = localHourSpanOf(utcMicros(2023, 10, 29, 0, 30), troll);
  EXPECT_EQ(span.hour, localHour(2023, 10, 29, 2));
  EXPECT_EQ(span.start, utcMicros(2023, 10, 29, 0));
  EXPECT_EQ(span.end, utcMicros(2023, 10, 29, 1));
  span = localHourSpanOf(utcMicros(2023, 10, 29, 1, 30), troll);
  EXPECT_EQ(span.hour, localHour(2023, 10, 29, 1));
  EXPECT_EQ(span.start, utcMicros(2023, 10, 29, 1));
  EXPECT_EQ(span.end, utcMicros(2023, 10, 29, 2));

  // Chatham goes back at 03:45 (+13:45) to 02:45 (+12:45): local hour 3 is cut
  // at the change, and hour 2 resumes for a quarter of an hour.
  const date::time_zone& chatham = *findTimeZone("Pacific/Chatham");
  span = localHourSpanOf(utcMicros(2023, 4, 1, 13, 30), chatham);
  EXPECT_EQ(span.hour, localHour(2023, 4, 2, 3));
  EXPECT_EQ(span.start, utcMicros(2023, 4, 1, 13, 15));
  EXPECT_EQ(span.end, utcMicros(2023, 4, 1, 14));
  span = localHourSpanOf(utcMicros(2023, 4, 1, 14, 5), chatham);
  EXPECT_EQ(span.hour, localHour(2023, 4, 2, 2));
  EXPECT_EQ(span.start, utcMicros(2023, 4, 1, 14));
  EXPECT_EQ(span.end, utcMicros(2023, 4, 1, 14, 15));

  // A zone without changes: the whole hour, also before 1970.
  const date::time_zone& utc = *findTimeZone("Etc/UTC");
  span = localHourSpanOf(-1, utc);
  EXPECT_EQ(span.hour, -1);
  EXPECT_EQ(span.start, -3600 * 1000000LL);
  EXPECT_EQ(span.end, 0);
}

}  // namespace
}  // namespace migrel
