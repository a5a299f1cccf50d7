// Any bytes: a PRI prefix is found exactly when the text starts with '<', one
// to three ASCII digits and '>', and then its value and length are those.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/pri_prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const migrel::PriPrefix prefix = migrel::parsePriPrefix(size == 0 ? nullptr : text, size);

  std::size_t digits = 0;
  unsigned value = 0;
  if (size > 0 && text[0] == '<') {
    while (1 + digits < size && digits < 4 && text[1 + digits] >= '0' && text[1 + digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[1 + digits] - '0');
      ++digits;
    }
  }
  const bool expected = digits >= 1 && digits <= 3 && 1 + digits < size && text[1 + digits] == '>';
  if (prefix.found != expected) std::abort();
  if (!expected) {
    if (prefix.length != 0) std::abort();
    return 0;
  }
  if (prefix.length != digits + 2 || prefix.pri != static_cast<std::uint8_t>(value % 256)) {
    std::abort();
  }
  return 0;
}
