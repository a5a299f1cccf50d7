// Syslog severity, facility and the PRI value that packs both.
//
// PRI = facility * 8 + severity, held in 8 bits: arithmetic on a PRI wraps
// modulo 256, so a facility taken from a PRI is always 0..31. Severity is the
// low three bits and is therefore always 0..7.
#pragma once

#include <cstdint>

namespace migrel {

// Number of facility codes that have a name (0..23 standard, 24..31 "Unknown").
inline constexpr int kFacilityCount = 32;
// Number of syslog severities (0 emergency .. 7 debug).
inline constexpr int kSeverityCount = 8;
// The facility given to messages without a PRI prefix unless the user picks
// another: 16, local0.
inline constexpr std::uint8_t kDefaultFacility = 16;

inline constexpr std::uint8_t priSeverity(std::uint8_t pri) {
  return pri & 7u;
}
inline constexpr std::uint8_t priFacility(std::uint8_t pri) {
  return pri >> 3;
}

// Packs facility and severity into a PRI in 8-bit arithmetic (wraps modulo 256).
inline constexpr std::uint8_t makePri(std::uint8_t facility, std::uint8_t severity) {
  return static_cast<std::uint8_t>(facility * 8u + severity);
}

}  // namespace migrel
