// Time zones of the 6.2 storage, from the operating system's IANA database.
#pragma once

#include <date/tz.h>

#include <string_view>

namespace syslog {

// The zone named `name`. Throws std::runtime_error with the library's own text
// ("<name> not found in timezone database") when the database has no such zone.
const date::time_zone* findTimeZone(std::string_view name);

// The machine's current zone: the zone named by the TZ environment variable
// when the database knows it (a leading ':' is allowed), else the zone the
// operating system is set to. Throws std::runtime_error when neither is known.
const date::time_zone* machineTimeZone();

}  // namespace syslog
