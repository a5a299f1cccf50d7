// The texts of the lines a conversion reports about what it met in the 5.x
// source: rows it could not convert and stretches it could not read. Banks
// are named by their file, times as ticks since 1601 with the UTC calendar
// time beside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LegacyReadDamage;

namespace migrel {

struct TransferTally;

// A row whose time `time` no message reference can hold.
std::u16string outOfRangeLine(std::uint8_t bank, std::int64_t time);

// A damaged stretch of a bank that the read stepped around.
std::u16string damageLine(const LegacyReadDamage& damage);

// The `count` rows of a bank dated before 1601.
std::u16string beforeRangeLine(std::uint8_t bank, std::int64_t count);

// One kind of message that was read and is not in the destination.
struct NotConvertedKind {
  const char* reason;     // "unknown-source", "time-beyond-range", "not-read-whole",
                          // "write-failed" or "commit-failed"
  std::int64_t messages;  // how many
  std::string line;       // "<n> messages were not converted: <why and which>." (UTF-8)
};

// The kinds of message that were read and are not in the destination, in
// the order above, each with its count and a line naming what identifies
// those messages: unknown source Ids (ranges of consecutive Ids as
// "first–last"), the first and last time of the others, the commit failures
// reported before. Empty when every message read was converted.
std::vector<NotConvertedKind> notConvertedKinds(const TransferTally& tally);

// The lines of notConvertedKinds, each ending in "\r\n".
std::u16string notConvertedLines(const TransferTally& tally);

}  // namespace migrel
