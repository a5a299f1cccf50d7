#include "conversion/content_checksum.h"

namespace migrel {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

inline std::uint64_t mix(std::uint64_t h, std::uint64_t byte) {
  return (h ^ byte) * kFnvPrime;
}

// Spreads the FNV state over all 64 bits so that sums of digests do not
// cancel in the low bits.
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
  std::uint64_t h = kFnvOffset;
  h = mix(h, severity);
  h = mix(h, facility);
  const auto orig = static_cast<std::uint64_t>(originator);
  for (int shift = 0; shift < 64; shift += 8) h = mix(h, (orig >> shift) & 0xFF);
  // The length keeps "ab"+"" apart from "a"+"b" style ambiguities.
  const std::uint64_t length = text.size();
  for (int shift = 0; shift < 64; shift += 8) h = mix(h, (length >> shift) & 0xFF);
  for (unsigned char c : text) h = mix(h, c);
  return finalize(h);
}

}  // namespace migrel
