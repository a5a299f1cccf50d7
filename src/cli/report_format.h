// Small formatting helpers shared by the check, info and summary outputs.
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

// "1.4 GiB", "12.0 MiB", "512 bytes".
std::string formatBytes(std::uint64_t bytes);

}  // namespace migrel
