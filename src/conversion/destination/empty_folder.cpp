#include "conversion/destination/empty_folder.h"

#include <vector>

#include "platform/folder_listing.h"

namespace migrel {

namespace fs = std::filesystem;

std::error_code emptyFolder(const fs::path& folder, migrel::FileSystem& files, const fs::path& keep,
                            fs::path& failed, const EmptyingProgress& removed) {
  // Listed first, so the count is known before the first removal and the
  // listing does not walk a folder that changes under it.
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const ListedEntry& entry : listFolder(folder, ec)) {
    if (!keep.empty() && entry.path.filename() == keep) continue;
    entries.push_back(entry.path);
  }
  if (ec) {
    failed = folder;
    return ec;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (const std::error_code error = migrel::removeTree(files, entries[i], failed)) return error;
    if (removed) removed(i + 1, entries.size());
  }
  // Every removal reported success; what the folder still holds (an entry
  // the system kept or put back, one that came meanwhile) is named.
  for (const ListedEntry& left : listFolder(folder, ec)) {
    if (!keep.empty() && left.path.filename() == keep) continue;
    failed = left.path;
    return std::make_error_code(std::errc::directory_not_empty);
  }
  if (ec) failed = folder;
  return ec;
}

}  // namespace migrel
