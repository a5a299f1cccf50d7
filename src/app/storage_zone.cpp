#include "app/storage_zone.h"

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "model/printable_text.h"
#include "model/time_zone.h"

namespace migrel {
namespace {

// "TZ=<value>" or "TZ not set", and "/etc/localtime -> <target>" or a note.
QString whatWasFound() {
  const char* tz = std::getenv("TZ");
  QString found = tz != nullptr ? QStringLiteral("TZ=\"%1\"").arg(QString::fromLocal8Bit(tz))
                                : QStringLiteral("TZ not set");
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", ec);
  found += ec ? QStringLiteral(", /etc/localtime is no link to a zone")
              : QStringLiteral(", /etc/localtime -> %1").arg(QString::fromStdString(target));
  return found;
}

}  // namespace

const date::time_zone* storageZoneOrUtc(MessageBoxes& boxes, const ZoneLocator& locate,
                                        QString& tzNote) {
  tzNote.clear();
  try {
    const date::time_zone* zone = locate();
    if (const std::optional<std::string> tz = syslog::unusableTz()) {
      tzNote = QStringLiteral(
                   "TZ=\"%1\" names no zone of the time-zone database and was "
                   "ignored; shown is the operating system's zone, %2.")
                   .arg(QString::fromStdString(syslog::printableText(*tz)),
                        QString::fromStdString(std::string(zone->name())));
    }
    return zone;
  } catch (const std::exception& e) {
    const date::time_zone* utc = nullptr;
    try {
      utc = syslog::findTimeZone("Etc/UTC");
    } catch (const std::exception&) {
      // No usable database at all: the start will report it.
    }
    boxes.error(QStringLiteral("The machine's time zone is not in the time-zone database (%1: %2). "
                               "The data files will be laid out in %3.")
                    .arg(whatWasFound(), QString::fromUtf8(e.what()),
                         utc != nullptr ? QStringLiteral("Etc/UTC")
                                        : QStringLiteral("the zone of the database's choice")),
                QStringLiteral("Storage Time Zone"));
    return utc;
  }
}

}  // namespace migrel
