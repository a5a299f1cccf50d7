// The two time scales of the system.
//
// legacy time:  100-ns ticks since 1601-01-01 00:00:00 UTC (the 5.x "Tm").
// storage time: microseconds since 1970-01-01 00:00:00 UTC (everything 6.2).
#pragma once

#include <cstdint>

namespace migrel {

inline constexpr std::int64_t kTicksPerMicrosecond = 10;
inline constexpr std::int64_t kTicksPerDay = 864000000000;
// Microseconds from 1601-01-01 to 1970-01-01 (11644473600 seconds).
inline constexpr std::int64_t kLegacyEpochOffsetUs = 11644473600000000;
inline constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
inline constexpr std::int64_t kMicrosecondsPerHour = 3600 * kMicrosecondsPerSecond;

// Legacy ticks to storage microseconds. Division truncates toward zero: ticks
// below one microsecond are dropped, never rounded.
inline constexpr std::int64_t toStorageTime(std::int64_t legacyTime) {
  return legacyTime / kTicksPerMicrosecond - kLegacyEpochOffsetUs;
}

// Storage microseconds to legacy ticks: the first tick whose storage time is
// `storageTime` (toStorageTime(toLegacyTime(t)) == t).
inline constexpr std::int64_t toLegacyTime(std::int64_t storageTime) {
  return (storageTime + kLegacyEpochOffsetUs) * kTicksPerMicrosecond;
}

}  // namespace migrel
