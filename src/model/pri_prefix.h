// Recognition of a leading syslog PRI in angle brackets ("<13>...").
#pragma once

#include <cstddef>
#include <cstdint>

namespace migrel {

struct PriPrefix {
  bool found = false;
  std::uint8_t pri = 0;     // the PRI value, 8-bit (three digits wrap modulo 256)
  std::uint8_t length = 0;  // bytes taken by the prefix: 3, 4 or 5; 0 when not found
};

// Looks for '<', one to three ASCII digits and '>' at the very start of
// `data[0..size)`. Nothing after the '>' is examined; four or more digits, an
// empty pair of brackets or any leading byte before '<' is no prefix.
// `data` may be null when `size` is 0.
PriPrefix parsePriPrefix(const char* data, std::size_t size);

}  // namespace migrel
