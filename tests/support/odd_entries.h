// Entries that stand where a file of our own belongs but are not one: the
// cases every test of a "regular file with one link, never followed" rule
// goes through.
#pragma once

#include <filesystem>
#include <vector>

namespace migrel::test {

struct OddEntry {
  const char* name;  // for SCOPED_TRACE
  // Makes `entry` (which must not exist) this kind of entry, pointing at or
  // sharing `target` where it is a link; `target` must exist.
  void (*make)(const std::filesystem::path& entry, const std::filesystem::path& target);
};

// A hard link to `target`, a symbolic link to it, a folder and (not on
// Windows, which has none) a FIFO, in that order. A `make` throws
// std::filesystem::filesystem_error when the system makes no such entry
// (a symbolic link under Wine).
const std::vector<OddEntry>& oddEntries();

}  // namespace migrel::test
