/*
 * Turns a facility code into a display name by indexing a mutable array that is seeded from a
 * constant one. Lookup, replacement and reset all reach that array through one accessor, so it is
 * built on first use, whichever of them runs first.
 */
#include "model/facility_table.h"

#include <utility>

namespace migrel {
namespace {

constexpr std::array<std::string_view, kFacilityCount> kDefaultNames = {
    "kernel",
    "user-level",
    "mail system",
    "system daemons",
    "security/authorization",
    "syslogd",
    "line printer subsystem",
    "network news subsystem",
    "UUCP subsystem",
    "clock daemon",
    "security/authorization",
    "FTP daemon",
    "NTP subsystem",
    "log audit",
    "log alert",
    "clock daemon",
    "local0",
    "local1",
    "local2",
    "local3",
    "local4",
    "local5",
    "local6",
    "local7",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
};

// Copies each view into an owning string, because a working entry can later be replaced by a name
// that has no static storage behind it.
std::array<std::string, kFacilityCount> makeDefaultWorkingNames() {
  std::array<std::string, kFacilityCount> names;
  for (int i = 0; i < kFacilityCount; ++i) names[i] = std::string(kDefaultNames[i]);
  return names;
}

// The process-wide working names.
std::array<std::string, kFacilityCount>& workingNames() {
  static std::array<std::string, kFacilityCount> names = makeDefaultWorkingNames();
  return names;
}

}  // namespace

const std::array<std::string_view, kFacilityCount>& FacilityTable::defaultNames() {
  return kDefaultNames;
}

std::string facilityName(std::uint8_t facility) {
  // The parameter can hold 0..255 but the array has 32 entries, so 32 and up would index past its
  // end.
  if (facility >= kFacilityCount) return {};
  return workingNames()[facility];
}

void resetFacilityNames() {
  workingNames() = makeDefaultWorkingNames();
}

void setFacilityName(std::uint8_t facility, std::string name) {
  if (facility >= kFacilityCount) return;
  workingNames()[facility] = std::move(name);
}

}  // namespace migrel
