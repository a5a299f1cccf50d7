#include "index/originator_group.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace migrel {

std::vector<std::int32_t> parseOriginatorIndexes(std::string_view text) {
  std::vector<std::int32_t> indexes;
  if (text.empty()) return indexes;

  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(","));
  indexes.reserve(pieces.size());
  for (const std::string& piece : pieces) {
    // Each piece is its own zero-terminated string, so strtol stops at its end.
    const char* begin = piece.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE) continue;  // no digits, or beyond long
    if (value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min()) {
      continue;
    }
    if (value <= 0) continue;  // Indx values start at 1
    indexes.push_back(static_cast<std::int32_t>(value));
  }
  return indexes;
}

}  // namespace migrel
