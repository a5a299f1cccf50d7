#include "writer/storage_time.h"

#include <gtest/gtest.h>

#include "model/time_zone.h"
#include "writer_test_util.h"

namespace syslog {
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

}  // namespace
}  // namespace syslog
