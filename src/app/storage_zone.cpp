/*
 * Hands the locator to chooseStorageZone and passes its result on in Qt's terms: the note through
 * tzNote, an error as a box, the zone as the return value.
 */
#include "app/storage_zone.h"

#include <QString>

namespace migrel {

const date::time_zone* storageZoneOrUtc(MessageBoxes& boxes, const ZoneLocator& locate,
                                        QString& tzNote) {
  const StorageZoneChoice choice = chooseStorageZone(locate);
  tzNote = QString::fromStdU16String(choice.note);
  if (!choice.error.empty()) {
    boxes.error(QString::fromStdU16String(choice.error),
                QString::fromStdU16String(kStorageZoneCaption));
  }
  return choice.zone;
}

}  // namespace migrel
