/*
 * Appends a condition on Src whose form follows the filter's length: none, a comparison for one
 * Id, or a list for several.
 */
#include "legacy/source_filter.h"

#include <fmt/format.h>

#include <iterator>

namespace migrel {

void AppendSourceFilter(std::string& sql, const std::vector<std::int32_t>& filter) {
  if (filter.size() < 2) return;
  sql += sql.find("WHERE") != std::string::npos ? " AND " : " WHERE ";
  const bool only = filter[0] > 0;
  auto out = std::back_inserter(sql);
  if (filter.size() == 2) {
    fmt::format_to(out, "Src{}{}", only ? "=" : "!=", filter[1]);
    return;
  }
  fmt::format_to(out, "Src {}IN ({}", only ? "" : "NOT ", filter[1]);
  // Starts at 2, because filter[1] already follows the opening parenthesis.
  for (std::size_t i = 2; i < filter.size(); ++i) fmt::format_to(out, ",{}", filter[i]);
  sql += ')';
}

}  // namespace migrel
