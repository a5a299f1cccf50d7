// The entries of one folder, listed by the system's own call: on Windows
// also where the path passes 260 characters (MAX_PATH), which the standard
// library's folder iterators of MinGW-w64 do not reach.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/entry_kind.h"

namespace migrel {

struct ListedEntry {
  std::filesystem::path path;  // the folder as given / the entry's name
  // The entry's own kind, links not followed (EntryKind::Link for a
  // symbolic link or a junction); RegularFile, Folder, Link or Other on
  // Windows, whose listing tells no more.
  EntryKind kind = EntryKind::Other;
  std::uintmax_t size = 0;  // bytes of a regular file; 0 for anything else
};

// The entries of `folder` but "." and "..", in no particular order. Empty,
// and `error` set, when the folder cannot be listed (it is missing, not a
// folder, or not readable); an entry that vanishes while the folder is
// listed may be left out.
std::vector<ListedEntry> listFolder(const std::filesystem::path& folder, std::error_code& error);

}  // namespace migrel
