#include "conversion/verify/content_checksum.h"

#include <cstring>

#include "conversion/verify/word_mix.h"

namespace migrel {
namespace {

// Spreads the state over all 64 bits so that sums of digests do not cancel
// in the low bits.
inline std::uint64_t finalize(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace

std::uint64_t messageDigest(std::uint8_t severity, std::uint8_t facility, std::int64_t originator,
                            std::string_view text) {
  // The length goes in first, so texts that differ only in trailing zero
  // bytes (which pad the last word) still differ.
  std::uint64_t h = mixWord(0x243F6A8885A308D3ull, (std::uint64_t{severity} << 8) | facility);
  h = mixWord(h, static_cast<std::uint64_t>(originator));
  h = mixWord(h, text.size());
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = mixWord(h, word);
  }
  if (left != 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    h = mixWord(h, word);
  }
  return finalize(h);
}

}  // namespace migrel
