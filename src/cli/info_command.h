// `migrel info DIR`: describes an existing storage of either layout.
#pragma once

#include <date/tz.h>

#include <filesystem>
#include <iosfwd>

namespace migrel {

// A 6.2 storage (storage.index present): zone, originators, day folders,
// data files, messages per day and severity from the Stats tables, and
// whether every data file passes quick_check. A 5.x storage (common.bank
// present): what `check` reports about the source, laid out in `zone`.
// Tables on `out`, or one JSON document with `json`. Writes nothing.
// Returns 0, kExitErrors when a file is damaged or unreadable,
// kExitNotStarted (explained on `err`) when `folder` is neither, and
// kExitOutputFailed (named on `err`) when `out` could not be written.
int runInfo(const std::filesystem::path& folder, const date::time_zone* zone, bool json,
            std::ostream& out, std::ostream& err);

}  // namespace migrel
