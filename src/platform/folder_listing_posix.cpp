#include "platform/folder_listing.h"

namespace migrel {

std::vector<ListedEntry> listFolder(const std::filesystem::path& folder, std::error_code& error) {
  std::vector<ListedEntry> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    ListedEntry entry{it->path(), entryKindOf(it->path(), false), 0};
    if (entry.kind == EntryKind::Missing) continue;  // gone since it was listed
    if (entry.kind == EntryKind::RegularFile) {
      std::error_code sizeError;
      entry.size = it->file_size(sizeError);
      if (sizeError) entry.size = 0;
    }
    entries.push_back(std::move(entry));
  }
  if (error) entries.clear();
  return entries;
}

}  // namespace migrel
