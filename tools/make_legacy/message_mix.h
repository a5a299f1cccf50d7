// The deterministic mix of sources and messages that migrel-make-legacy writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "legacy/legacy_message.h"
#include "legacy/syslog_source.h"

namespace migrel::make_legacy {

// A small, fast generator (splitmix64) whose sequence is the same on every
// platform and standard library, so a seed always gives the same storage.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in [0, bound); bound > 0.
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
  // True with probability per10000 / 10000.
  bool Chance(std::uint32_t per10000) { return Below(10000) < per10000; }

 private:
  std::uint64_t state_;
};

// Source `index` (1-based Id): IPv4 or IPv6 addresses, names empty, ASCII or
// not, all display names distinct. Addresses stay distinct up to kMaxSources.
inline constexpr std::int32_t kMaxSources = 1000000;
SyslogSource MakeSource(std::int32_t id);

// Settings of the message stream.
struct MixSettings {
  std::int64_t firstTick = 0;   // legacy time of the range start
  std::int64_t rangeTicks = 0;  // length of the range
  std::int64_t messages = 0;
  std::int32_t sources = 1;
  // When bodyBytesMax > 0, every body is a filler text of a length drawn from
  // [bodyBytesMin, bodyBytesMax] instead of the usual mix (for measuring large
  // messages); the prefix stays as in the mix.
  std::int64_t bodyBytesMin = 0;
  std::int64_t bodyBytesMax = 0;
};

// Produces the messages in ascending time order, one at a time, into a record
// that is reused (its buffer keeps its capacity).
class MessageMix {
 public:
  MessageMix(const MixSettings& settings, std::uint64_t seed);
  // Fills `message` with the next message (ref, source, data).
  void Next(LegacyMessage& message);

 private:
  void AppendPrefix(std::vector<std::uint8_t>& out, int facility, int severity);
  void AppendBody(std::vector<std::uint8_t>& out, std::int32_t source);
  void AppendFillerBody(std::vector<std::uint8_t>& out);
  int PickSeverity();

  MixSettings settings_;
  Random random_;
  std::int64_t index_ = 0;
  std::int64_t lastTime_ = 0;
  int runLeft_ = 0;  // further messages that repeat lastTime_
};

// Bank of a severity: 0-3 errors, 4 warnings, 5 notices, 6 info, 7 debug.
inline int BankOfSeverity(int severity) {
  return severity <= 3 ? 0 : severity - 3;
}

}  // namespace migrel::make_legacy
