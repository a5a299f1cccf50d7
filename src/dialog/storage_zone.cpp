#include "dialog/storage_zone.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "model/printable_text.h"
#include "model/time_zone.h"
#include "platform/machine_zone.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// "TZ=<value>" or "TZ not set", then what the system's own setting holds.
std::string whatWasFound() {
  const std::optional<std::string> tz = migrel::tzVariable();
  return fmt::format(
      "{}, {}",
      tz ? fmt::format("TZ=\"{}\"", migrel::printableText(*tz)) : std::string("TZ not set"),
      migrel::machineZoneSetting());
}

}  // namespace

StorageZoneChoice chooseStorageZone(const ZoneLocator& locate) {
  StorageZoneChoice choice;
  try {
    choice.zone = locate();
    if (const std::optional<std::string> tz = migrel::unusableTz()) {
      // Reads the name through the pointer, so a locator must throw rather than return null.
      choice.note = fromUtf8(fmt::format(
          "TZ=\"{}\" names no zone of the time-zone database and was ignored; shown is the "
          "operating system's zone, {}.",
          migrel::printableText(*tz), choice.zone->name()));
    }
  } catch (const std::exception& e) {
    try {
      choice.zone = migrel::findTimeZone("Etc/UTC");
    } catch (const std::exception&) {
      // No usable database at all: the start will report it.
    }
    // Built after the fallback lookup, because its last words depend on whether that lookup left a
    // zone or null.
    choice.error = fromUtf8(fmt::format(
        "The machine's time zone is not in the time-zone database ({}: {}). The data files "
        "will be laid out in {}.",
        whatWasFound(), e.what(),
        choice.zone != nullptr ? "Etc/UTC" : "the zone of the database's choice"));
  }
  return choice;
}

}  // namespace migrel
