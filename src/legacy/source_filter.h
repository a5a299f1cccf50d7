// The source filter of a 5.x message query, turned into SQL text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace migrel {

// A filter is entry 0 = mode (> 0: only the listed sources; <= 0: all but
// them) followed by Sources.Id values. Fewer than two entries filter nothing.
//
// Appends the condition to `sql`, joined with " AND " when the text already
// contains "WHERE" and with " WHERE " otherwise:
//   [1, 7]        Src=7           [0, 7]        Src!=7
//   [1, 3, 5, 9]  Src IN (3,5,9)  [0, 3, 5, 9]  Src NOT IN (3,5,9)
// Only integers are written, so the filter cannot change what the query does.
void AppendSourceFilter(std::string& sql, const std::vector<std::int32_t>& filter);

}  // namespace migrel
