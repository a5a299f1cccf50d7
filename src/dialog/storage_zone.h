// The storage time zone a dialog offers at its start: the machine's zone, or
// Etc/UTC with an error to show when the machine's zone cannot be found; a
// TZ value it passed over is told too. Toolkit-free, so that every view
// shows the same zone and the same texts.
#pragma once

#include <date/tz.h>

#include <functional>
#include <string>

namespace migrel {

// Finds the machine's zone; throws std::exception when it cannot.
using ZoneLocator = std::function<const date::time_zone*()>;

struct StorageZoneChoice {
  // The zone to show; null only when the database lacks Etc/UTC as well.
  const date::time_zone* zone = nullptr;
  // When TZ is set but names no zone of the database (migrel::unusableTz):
  // a line naming the value passed over and the zone shown instead, for
  // beside the zone. Empty otherwise.
  std::u16string note;
  // When `locate` threw: the text of an error box naming what was found
  // (the TZ variable, the system's own zone setting, the library's text)
  // and the zone shown instead. Empty otherwise.
  std::u16string error;
};

// The caption of the box that shows StorageZoneChoice::error.
inline constexpr char16_t kStorageZoneCaption[] = u"Storage Time Zone";

// The zone `locate` finds, or Etc/UTC with an error when it throws.
StorageZoneChoice chooseStorageZone(const ZoneLocator& locate);

}  // namespace migrel
