// The storage time zone the dialog offers: the machine's zone, or UTC with a
// message when the machine's zone cannot be found; a TZ it passed over is
// told too.
#pragma once

#include <date/tz.h>

#include <QString>
#include <functional>

#include "app/message_boxes.h"

namespace migrel {

// Finds the machine's zone; throws std::exception when it cannot.
using ZoneLocator = std::function<const date::time_zone*()>;

// The zone `locate` finds. When TZ is set but names no zone of the database
// (syslog::unusableTz), `tzNote` receives a line naming the value passed over
// and the zone shown instead, for beside the zone. When `locate` throws: an
// error box naming what was found (the TZ variable, where /etc/localtime
// points, the library's text) and the zone Etc/UTC; null only when the
// database lacks Etc/UTC as well.
const date::time_zone* storageZoneOrUtc(MessageBoxes& boxes, const ZoneLocator& locate,
                                        QString& tzNote);

}  // namespace migrel
