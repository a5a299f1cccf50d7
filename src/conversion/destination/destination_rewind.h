// Brings the data files of a 6.2 storage back to a conversion's checkpoint,
// so that a run going on from there writes what an uninterrupted run would
// have: the rows the writer stored after the checkpoint are taken out again.
//
// The writer's Tm keys only grow over a whole conversion (messages come in
// time order, KeySequence), so "after the checkpoint" is "a key above the
// last key stored before it". At a checkpoint every data file but the one
// open then is finished and on disk; after it, the writer writes that file
// and files of later periods (and, entering the same period again, that
// file only). So:
//   - a file of a later period than the open one (by its name), or any file
//     when no message came before the checkpoint, is removed unread with its
//     companions: begun after the checkpoint, it may be torn by a power cut;
//   - a file with no row up to the key is removed too;
//   - a file that may have been written after the checkpoint -- the open
//     one, one with a key above it, its log not empty or its indexes
//     missing -- must be sound (quick_check, and its Stats counting its
//     rows); a damaged one stops the rewind, named, with nothing changed in
//     it (its rows from before the checkpoint cannot be told);
//   - the rows above the key are deleted, its Stats counted again from its
//     rows (key originator * 8 + severity and severity, as the writer keeps
//     them) and its missing indexes created;
//   - every file kept has its log emptied into it.
// Files of earlier periods than the open one (all but the last file when
// none was open: the run had ended) are not looked into: they were finished
// and on disk at the checkpoint. Files whose last row is up to the key, with
// their indexes and an empty log, are left untouched too. (The read-back
// after the run counts every file's rows against the record's.)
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
  int filesRemoved = 0;
  int filesCut = 0;  // files with rows taken out or indexes added
  // The kept file with the latest row: the one a run going on writes into
  // first, when its next message is of that file's period.
  std::filesystem::path lastFile;
};

// Rewinds the data files below `storage` (the layout of zone `zone`) to the
// rows with keys up to `lastKey`, `openFile` ("YYYY-MM-DD/YYYY-MM-DD-HH.zrd"
// or empty) the file open at the checkpoint, which held `openFileRows`
// messages then (fewer up to the key is damage); files are removed through
// `files`.
RewindOutcome rewindDataFiles(const std::filesystem::path& storage, const date::time_zone& zone,
                              std::int64_t lastKey, const std::string& openFile,
                              std::int64_t openFileRows, FileSystem& files);

}  // namespace migrel
