// The local hour of message times, looked up in the time-zone database only
// when a time leaves the hour of the last lookup.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <optional>

#include "writer/storage_time.h"

namespace migrel {

class LocalHourCache {
 public:
  // Forgets the cached hour and uses `zone` (not owned) from now on.
  void reset(const date::time_zone* zone) {
    zone_ = zone;
    span_.reset();
  }

  // The local hour number of storage time `time` in the zone, as
  // localHourOf gives it. The span of the last lookup never crosses an offset
  // change, so every time inside it has the cached hour. Requires a zone.
  std::int32_t hourOf(std::int64_t time) {
    if (!span_ || time < span_->start || time >= span_->end) {
      span_ = localHourSpanOf(time, *zone_);
    }
    return span_->hour;
  }

 private:
  const date::time_zone* zone_ = nullptr;
  std::optional<LocalHourSpan> span_;
};

}  // namespace migrel
