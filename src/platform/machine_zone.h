// Where the operating system keeps the time zone the machine is set to, for
// the messages that tell why that zone was not found. Finding the zone
// itself is the time-zone library's (migrel::operatingSystemZone).
#pragma once

#include <string>

namespace migrel {

// What the system's own zone setting holds, as a phrase for an error text:
// "/etc/localtime -> <target>" or "/etc/localtime is no link to a zone" on
// POSIX, "the zone set in Windows" on Windows.
std::string machineZoneSetting();

}  // namespace migrel
