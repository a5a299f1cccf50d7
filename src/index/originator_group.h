// A named group of originators, and the parsing of its member list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace migrel {

struct OriginatorGroup {
  std::int32_t index = 0;
  std::string name;
  // Free text; read back only when the index is asked for descriptions.
  std::string description;
  // The members' originator Indx values, in the order of the stored text.
  std::vector<std::int32_t> originatorIndexes;
};

// Parses a group's member list: originator Indx values in decimal separated by
// ",". Each piece between commas (empty pieces included) is read like strtol
// in base 10: leading white space, an optional sign, then digits up to the
// first non-digit. A piece without digits, outside the signed 32-bit range, or
// with a value of 0 or less is skipped silently. The other values are kept in
// text order, duplicates included. Never throws (beyond allocation).
std::vector<std::int32_t> parseOriginatorIndexes(std::string_view text);

}  // namespace migrel
