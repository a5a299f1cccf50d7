// Time zones of the 6.2 storage, from the IANA database: the operating
// system's on Linux; on Windows, which has none, the copy the program carries in
// the "tzdata" folder beside its executable, with the map from Windows zone
// names to IANA names through which the machine's zone is found.
#pragma once

#include <date/tz.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace migrel {

// The zone the operating system is set to, whatever TZ says. Throws
// std::runtime_error when it is not known.
const date::time_zone* operatingSystemZone();

// The zone named `name`. Throws std::runtime_error with the library's own text
// ("<name> not found in timezone database") when the database has no such zone.
// "localtime", the database's entry for the zone the operating system is set
// to, gives that zone under its own name, so no storage records a name whose
// meaning depends on the machine.
const date::time_zone* findTimeZone(std::string_view name);

// The names of the database's zones in its own order (alphabetical), for a
// list to choose from; empty when the database cannot be read.
std::vector<std::string> timeZoneNames();

// The value of the TZ environment variable, also when empty; nullopt when
// it is not set. The one reading of TZ: the rules below take it from here.
std::optional<std::string> tzVariable();

// The machine's current zone: the zone named by the TZ environment variable
// when the database knows it (a leading ':' is allowed), else the zone the
// operating system is set to. Throws std::runtime_error when neither is known.
const date::time_zone* machineTimeZone();

// The value of the TZ environment variable when it is set (not empty) but
// names no zone of the database (a POSIX rule such as "CET-1CEST", a
// misspelt name), so that machineTimeZone passes over it; nullopt otherwise.
std::optional<std::string> unusableTz();

}  // namespace migrel
