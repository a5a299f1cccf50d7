// Brings the data files of a 6.2 storage back to a conversion's checkpoint,
// so that a run going on from there writes what an uninterrupted run would
// have: the rows the writer stored after the checkpoint are taken out again.
//
// The writer's Tm keys only grow over a whole conversion (messages come in
// time order, KeySequence), so "after the checkpoint" is "a key above the
// last key stored before it". A file is looked into only when it may have
// been written after the checkpoint -- a key above that one, or its indexes
// missing (its writer was stopped before it finished the file) -- and then:
//   - its integrity is checked (quick_check); a damaged file stops the rewind,
//     named, with nothing changed in it;
//   - a file with no row up to the key is removed with its companions;
//   - otherwise the rows above the key are deleted, its Stats counted again
//     from its rows (key originator * 8 + severity and severity, as the
//     writer keeps them), its missing indexes created and its log emptied.
// Files whose last row is up to the key and that have their indexes are left
// untouched: their Stats count their rows.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file_system.h"

namespace migrel {

struct RewindOutcome {
  // Why the rewind stopped, naming the file; empty when it went through.
  std::string problem;
  // Messages the data files hold after it (by their Stats).
  std::int64_t messages = 0;
  int filesRemoved = 0;
  int filesCut = 0;  // files with rows taken out or indexes added
};

// Rewinds the data files below `storage` (the layout of zone `zone`) to the
// rows with keys up to `lastKey`; files are removed through `files`.
RewindOutcome rewindDataFiles(const std::filesystem::path& storage, const date::time_zone& zone,
                              std::int64_t lastKey, FileSystem& files);

}  // namespace migrel
