// One sender of messages as listed in table Sources of a 5.x storage.
#pragma once

#include <cstdint>
#include <string>

namespace migrel {

struct SyslogSource {
  std::int64_t Id = 0;     // Sources.Id (a 64-bit row id); message rows refer to it
  std::uint64_t IpLo = 0;  // lower half of the 128-bit address value
  std::uint64_t IpHi = 0;  // upper half of the 128-bit address value
  std::string IpStr;       // the address as text (UTF-8)
  std::string Name;        // host name (UTF-8); may be empty

  // "Name (IpStr)" when Name is not empty, otherwise IpStr alone. Two sources
  // with the same display name are one sender for the conversion.
  std::string DisplayName() const;
};

}  // namespace migrel
