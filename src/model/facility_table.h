// Facility names: a constant table of default names and one process-wide
// working copy. The working copy starts as the defaults; opening or creating a
// storage index resets it and then overwrites single entries with the names
// stored in that index. No lock guards it: it is only changed on the thread
// that runs the start of a conversion, before any worker exists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/syslog_codes.h"

namespace migrel {

class FacilityTable {
 public:
  // The default name of each code 0..31 (several codes share a name; names are
  // never keys).
  static const std::array<std::string_view, kFacilityCount>& defaultNames();
};

// A copy of the working name of `facility`; the empty string for codes >= 32.
std::string facilityName(std::uint8_t facility);

// Makes all 32 working names the default names again.
void resetFacilityNames();

// Replaces the working name of `facility` (0..31); codes >= 32 are ignored.
void setFacilityName(std::uint8_t facility, std::string name);

}  // namespace migrel
