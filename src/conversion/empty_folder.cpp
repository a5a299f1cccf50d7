/*
 * Empties a folder by handing each direct entry to a replaceable remover.
 */
#include "conversion/empty_folder.h"

#include <system_error>

namespace migrel {

namespace fs = std::filesystem;

bool removeEntry(const fs::path& entry) {
  std::error_code ec;
  fs::remove_all(entry, ec);
  return !ec;
}

bool emptyFolder(const fs::path& folder, const EntryRemover& remove) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (!remove(it->path())) return false;
  }
  // A failed increment also ends the loop; only `ec` tells it from a complete listing.
  return !ec;
}

}  // namespace migrel
