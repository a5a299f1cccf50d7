// Small formatting helpers shared by the check, info and summary outputs.
// Sizes are written by migrel::formatSize (conversion/job/progress_line.h),
// in the same decimal units as a conversion's own lines.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <string>

namespace migrel {

// "2024-03-24 13:05:09" of a storage time (microseconds since 1970 UTC), in
// UTC or, with a zone, in that zone's local time.
std::string formatStorageTime(std::int64_t time, const date::time_zone* zone = nullptr);
// The same for a 5.x time (100-ns ticks since 1601).
std::string formatLegacyTime(std::int64_t ticks, const date::time_zone* zone = nullptr);

}  // namespace migrel
