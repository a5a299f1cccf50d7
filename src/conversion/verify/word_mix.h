// The step both of the read-back's hashes are built from (a message's
// content digest, a file's digest of its bytes): one 64-bit word folded into
// a 64-bit state by multiply and rotate. Fast and well spread, not
// cryptographic: it tells changes apart, it does not resist a forger.
#pragma once

#include <cstdint>

namespace migrel {

inline constexpr std::uint64_t kWordMixMultiplier1 = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint64_t kWordMixMultiplier2 = 0xC2B2AE3D27D4EB4Full;

inline std::uint64_t rotateLeft(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

// Folds one 64-bit word into the state `h`.
inline std::uint64_t mixWord(std::uint64_t h, std::uint64_t word) {
  return rotateLeft(h ^ (word * kWordMixMultiplier2), 31) * kWordMixMultiplier1;
}

}  // namespace migrel
