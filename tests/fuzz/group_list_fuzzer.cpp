// Any text as a group's member list: only values from 1 up are kept, at most
// one per comma-separated piece, and printing them back and parsing that text
// gives the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "index/originator_group.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::int32_t> indexes = migrel::parseOriginatorIndexes(text);

  std::size_t pieces = 1;
  for (char c : text) pieces += c == ',' ? 1 : 0;
  if (indexes.size() > pieces) std::abort();

  std::string printed;
  for (std::int32_t index : indexes) {
    if (index <= 0) std::abort();
    if (!printed.empty()) printed += ',';
    printed += std::to_string(index);
  }
  if (migrel::parseOriginatorIndexes(printed) != indexes) std::abort();
  return 0;
}
