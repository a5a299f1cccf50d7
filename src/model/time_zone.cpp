#include "model/time_zone.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/program_folder.h"

namespace migrel {
namespace {

// The zone name TZ gives (without a leading ':'); nullopt when TZ is not set
// or empty.
std::optional<std::string> tzName() {
  std::optional<std::string> name = tzVariable();
  if (!name || name->empty()) return std::nullopt;
  if (name->front() == ':') name->erase(0, 1);
  return name;
}

// Every lookup of a zone comes here first. Where the program carries its
// own text database (Windows), the library is told where it lies before its
// first use (its default would be the current folder).
void prepareZoneDatabase() {
#if !USE_OS_TZDB
  static std::once_flag told;
  std::call_once(told, [] {
    const std::u8string folder = (programFolder() / "tzdata").u8string();
    date::set_install(std::string(folder.begin(), folder.end()));
  });
#endif
}

}  // namespace

std::optional<std::string> tzVariable() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return std::nullopt;
  return std::string(tz);
}

const date::time_zone* operatingSystemZone() {
  prepareZoneDatabase();
  return date::current_zone();
}

const date::time_zone* findTimeZone(std::string_view name) {
  // The database lists "localtime" as a zone of that name; its data is the
  // operating system's zone, whose own name the library reads from there.
  if (name == "localtime") return operatingSystemZone();
  prepareZoneDatabase();
  return date::locate_zone(name);
}

std::vector<std::string> timeZoneNames() {
  std::vector<std::string> names;
  try {
    prepareZoneDatabase();
    for (const date::time_zone& zone : date::get_tzdb().zones) names.emplace_back(zone.name());
  } catch (const std::exception&) {
    names.clear();  // no database: nothing to offer; a conversion's start reports it
  }
  return names;
}

const date::time_zone* machineTimeZone() {
  if (const std::optional<std::string> name = tzName()) {
    try {
      return findTimeZone(*name);
    } catch (const std::runtime_error&) {
      // Not a zone name the database knows (a POSIX rule, say): fall through.
    }
  }
  return operatingSystemZone();
}

std::optional<std::string> unusableTz() {
  const std::optional<std::string> name = tzName();
  if (!name) return std::nullopt;
  try {
    findTimeZone(*name);
    return std::nullopt;
  } catch (const std::runtime_error&) {
    return tzVariable();
  }
}

}  // namespace migrel
