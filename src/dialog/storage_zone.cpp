#include "dialog/storage_zone.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "model/printable_text.h"
#include "model/time_zone.h"
#include "model/utf8.h"

namespace migrel {
namespace {

// "TZ=<value>" or "TZ not set", then where the system's own setting lies:
// the link /etc/localtime here, the zone of the Windows settings there.
std::string whatWasFound() {
  const char* tz = std::getenv("TZ");
  std::string found = tz != nullptr ? fmt::format("TZ=\"{}\"", migrel::printableText(tz))
                                    : std::string("TZ not set");
#ifdef _WIN32
  found += ", the zone set in Windows";
#else
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", ec);
  found += ec ? std::string(", /etc/localtime is no link to a zone")
              : fmt::format(", /etc/localtime -> {}", target.string());
#endif
  return found;
}

}  // namespace

StorageZoneChoice chooseStorageZone(const ZoneLocator& locate) {
  StorageZoneChoice choice;
  try {
    choice.zone = locate();
    if (const std::optional<std::string> tz = migrel::unusableTz()) {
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
    choice.error = fromUtf8(fmt::format(
        "The machine's time zone is not in the time-zone database ({}: {}). The data files "
        "will be laid out in {}.",
        whatWasFound(), e.what(),
        choice.zone != nullptr ? "Etc/UTC" : "the zone of the database's choice"));
  }
  return choice;
}

}  // namespace migrel
