// The storage time zone the Qt dialog offers (chooseStorageZone), its error
// shown in a box.
#pragma once

#include <date/tz.h>

#include <QString>

#include "app/message_boxes.h"
#include "dialog/storage_zone.h"

namespace migrel {

// The zone `locate` finds. When TZ is set but names no zone of the database
// (migrel::unusableTz), `tzNote` receives a line naming the value passed over
// and the zone shown instead, for beside the zone. When `locate` throws: an
// error box naming what was found (the TZ variable, where /etc/localtime
// points, the library's text) and the zone Etc/UTC; null only when the
// database lacks Etc/UTC as well.
const date::time_zone* storageZoneOrUtc(MessageBoxes& boxes, const ZoneLocator& locate,
                                        QString& tzNote);

}  // namespace migrel
