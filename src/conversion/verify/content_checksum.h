// An order-independent checksum of stored message content.
//
// Each message contributes a 64-bit digest of its severity, facility,
// originator and text bytes; the checksum of a set of messages is the sum of
// their digests modulo 2^64. The sum does not depend on order or on how the
// messages are spread over files, and (unlike XOR) a duplicated message
// changes it. The time key is left out: the writer may move it forward to
// keep keys unique.
#pragma once

#include <cstdint>
#include <string_view>

namespace migrel {

std::uint64_t messageDigest(std::uint8_t severity, std::uint8_t facility, std::int64_t originator,
                            std::string_view text);

struct ContentChecksum {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;

  void add(std::uint64_t digest) {
    ++count;
    sum += digest;
  }
  void add(const ContentChecksum& other) {
    count += other.count;
    sum += other.sum;
  }
  friend bool operator==(const ContentChecksum&, const ContentChecksum&) = default;
};

}  // namespace migrel
