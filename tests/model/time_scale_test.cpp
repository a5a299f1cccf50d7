#include "model/time_scale.h"

#include <gtest/gtest.h>

namespace migrel {
namespace {

TEST(TimeScale, ConvertsLegacyTicksAtTheBoundaries) {
  struct Case {
    std::int64_t ticks;
    std::int64_t micros;
  };
  const Case cases[] = {
      {116444736000000000, 0},   // 1970-01-01
      {116444736000000009, 0},   // sub-microsecond ticks dropped
      {116444736000000010, 1},   //
      {116444735999999999, -1},  // truncation toward zero, not floor
      {0, -11644473600000000},   // 1601-01-01
      {-9, -11644473600000000},  // negative ticks also truncate to zero
      {116444736000000000 + kTicksPerDay, 86400000000},
  };
  for (const Case& c : cases) EXPECT_EQ(toStorageTime(c.ticks), c.micros) << c.ticks;
}

// Back from storage time: the first tick of that microsecond, which the way
// forward maps to it again.
TEST(TimeScale, ConvertsStorageTimeBackToItsFirstTick) {
  for (const std::int64_t micros : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1},
                                    std::int64_t{-11644473600000000}, std::int64_t{86400000000}}) {
    const std::int64_t ticks = toLegacyTime(micros);
    EXPECT_EQ(toStorageTime(ticks), micros) << micros;
    if (ticks > 0) {
      EXPECT_EQ(toStorageTime(ticks - 1), micros - 1) << micros;
    }
  }
  EXPECT_EQ(toLegacyTime(0), 116444736000000000);
}

}  // namespace
}  // namespace migrel
