// The texts of the lines a conversion reports about what it met in the 5.x
// source: rows it could not convert and stretches it could not read. Banks
// are named by their file, times as ticks since 1601 with the UTC calendar
// time beside them.
#pragma once

#include <cstdint>
#include <string>

struct LegacyReadDamage;

namespace migrel {

// A row whose time `time` no message reference can hold.
std::u16string outOfRangeLine(std::uint8_t bank, std::int64_t time);

// A damaged stretch of a bank that the read stepped around.
std::u16string damageLine(const LegacyReadDamage& damage);

// The `count` rows of a bank dated before 1601.
std::u16string beforeRangeLine(std::uint8_t bank, std::int64_t count);

}  // namespace migrel
