#include "model/pri_prefix.h"

namespace migrel {
namespace {

// Only the ASCII digits count: bytes 0x80 and above are never digits,
// whatever the signedness of char.
inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
inline std::uint8_t digit(char c) {
  return static_cast<std::uint8_t>(c - '0');
}

}  // namespace

PriPrefix parsePriPrefix(const char* b, std::size_t n) {
  if (n < 3 || b[0] != '<' || !isDigit(b[1])) return {};
  if (b[2] == '>') return {true, digit(b[1]), 3};
  if (n < 4 || !isDigit(b[2])) return {};
  if (b[3] == '>') {
    return {true, static_cast<std::uint8_t>(10 * digit(b[1]) + digit(b[2])), 4};
  }
  if (n < 5 || !isDigit(b[3]) || b[4] != '>') return {};
  const unsigned value = 100u * digit(b[1]) + 10u * digit(b[2]) + digit(b[3]);
  return {true, static_cast<std::uint8_t>(value), 5};
}

}  // namespace migrel
