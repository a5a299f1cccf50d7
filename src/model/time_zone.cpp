#include "model/time_zone.h"

#include <cstdlib>
#include <stdexcept>

namespace syslog {

const date::time_zone* findTimeZone(std::string_view name) {
  return date::locate_zone(name);
}

const date::time_zone* machineTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    try {
      return date::locate_zone(name);
    } catch (const std::runtime_error&) {
      // Not a zone name the database knows (a POSIX rule, say): fall through.
    }
  }
  return date::current_zone();
}

}  // namespace syslog
