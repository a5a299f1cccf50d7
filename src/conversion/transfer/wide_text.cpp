/*
 * Walks the bytes once: ASCII is copied directly, other leads set a length and a smallest allowed
 * value, and the bytes taken yield one code point or one U+FFFD.
 */
#include "conversion/transfer/wide_text.h"

#include "model/unicode.h"

namespace migrel {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = b[i];
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    }
    // Starts at 1 so that a bad lead, whose length stays 0, is still stepped over.
    int taken = 1;
    // Stops before a byte that cannot continue the sequence: E2 82 41 gives one U+FFFD, then "A".
    while (length != 0 && taken < length && i + taken < n && isContinuation(b[i + taken])) {
      cp = (cp << 6) | (b[i + taken] & 0x3F);
      ++taken;
    }
    // C0 80 decodes to 0, below its minimum 0x80, and is refused as overlong.
    const bool valid = length != 0 && taken == length && cp >= minimum && cp <= 0x10FFFF &&
                       !(cp >= 0xD800 && cp <= 0xDFFF);
    if (valid) {
      migrel::appendUtf16(out, cp);
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

}  // namespace migrel
