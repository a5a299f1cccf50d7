// One message of a 5.x storage as the read operations deliver it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace migrel {

// A message row of a bank. The reference packs the message time and the bank:
// ref = Tm * 8 + bank index, so `ref >> 3` (arithmetic) is the time in 100-ns
// ticks since 1601 and `ref & 7` the bank (0..4; 5, 6 and 7 name no bank).
// The auxiliary text of a row is never delivered.
//
// A reference holds the times -2^60 <= Tm < 2^60 only (about years 0-5254
// after 1601). The read operations therefore also deliver the row's Tm as
// stored in `time`; while LegacyRefHoldsTime(time), ref >> 3 equals it.
struct LegacyMessage {
  std::int64_t ref = 0;
  std::int64_t source = 0;         // Sources.Id of the sender (Src, 64 bits as stored)
  std::vector<std::uint8_t> data;  // column Msg, possibly cut; empty for NULL or empty
  std::int64_t time = 0;           // the row's Tm as stored (set by the reads only)
  // Set by the reads only: the byte length of Msg as stored, of which `data`
  // holds the first bytes (all of them unless the read cut it), and whether
  // those bytes could not be read (a damaged page; `data` is then empty).
  std::uint64_t size = 0;
  bool damaged = false;
};

// The records handed out by ReadMessages and GetMessages. Each record is its
// own heap object owned by the batch: clearing or destroying the batch frees
// them, so a caller can neither leak nor double-free a record.
using LegacyMessageBatch = std::vector<std::unique_ptr<LegacyMessage>>;

// Bank of a message reference (0..7; only 0..4 name a bank).
inline constexpr int LegacyBankOf(std::int64_t ref) {
  return static_cast<int>(ref & 7);
}
// Message time (ticks since 1601) of a message reference.
inline constexpr std::int64_t LegacyTimeOf(std::int64_t ref) {
  return ref >> 3;
}
// The message reference of time `time` (ticks since 1601) in bank `bank`:
// time * 8 + bank, computed without signed overflow (the bits of a time too
// large for a reference are dropped, never trapped on).
inline constexpr std::int64_t LegacyRefOf(std::int64_t time, int bank) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time) << 3) |
                                   static_cast<std::uint64_t>(bank));
}

// Whether a reference can carry message time `time` (ticks since 1601).
inline constexpr bool LegacyRefHoldsTime(std::int64_t time) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 60;
  return time >= -kLimit && time < kLimit;
}

}  // namespace migrel
