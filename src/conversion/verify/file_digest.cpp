#include "conversion/verify/file_digest.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "conversion/verify/word_mix.h"

namespace migrel {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

// Four independent lanes over consecutive 8-byte words keep the multiplier
// busy; the lanes and the length are folded together at the end.
class Digest {
 public:
  // `bytes` a multiple of 32 except in the last call.
  void add(const char* p, std::size_t bytes) {
    length_ += bytes;
    for (; bytes >= 32; p += 32, bytes -= 32) {
      for (int lane = 0; lane < 4; ++lane) {
        std::uint64_t word;
        std::memcpy(&word, p + 8 * lane, 8);
        lanes_[lane] = mixWord(lanes_[lane], word);
      }
    }
    for (int lane = 0; bytes > 0; ++lane) {
      std::uint64_t word = 0;
      const std::size_t n = bytes < 8 ? bytes : 8;
      std::memcpy(&word, p, n);
      lanes_[lane] = mixWord(lanes_[lane], word);
      p += n;
      bytes -= n;
    }
  }

  std::uint64_t value() const {
    std::uint64_t h = mixWord(0x243F6A8885A308D3ull, length_);
    for (std::uint64_t lane : lanes_) h = mixWord(h, lane);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
  }

 private:
  std::uint64_t lanes_[4] = {1, 2, 3, 4};
  std::uint64_t length_ = 0;
};

}  // namespace

std::optional<std::uint64_t> fileDigest(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> buffer(kChunkBytes);
  Digest digest;
  for (;;) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    digest.add(buffer.data(), got);
    if (got < buffer.size()) break;
  }
  if (in.bad() || !in.eof()) return std::nullopt;
  return digest.value();
}

}  // namespace migrel
