#include "platform/file_system.h"

#include <vector>

#include "platform/entry_kind.h"
#include "platform/folder_listing.h"
#include "platform/record_file.h"

namespace migrel {

namespace fs = std::filesystem;

std::error_code FileSystem::replaceFile(const fs::path& file, std::string_view bytes) {
  std::error_code error;
  ReplacedFile replaced = ReplacedFile::open(file, error);
  if (error) return error;
  return replaced.commit(bytes);
}

std::error_code FileSystem::createFolderBelow(const HeldFolder*, const fs::path& folder) {
  return createFolder(folder);
}

std::error_code FileSystem::writeFileBelow(const HeldFolder*, const fs::path& file,
                                           std::string_view bytes) {
  return writeFile(file, bytes);
}

std::error_code FileSystem::removeBelow(const HeldFolder*, const fs::path& entry) {
  return remove(entry);
}

std::error_code FileSystem::replaceFileBelow(const HeldFolder*, const fs::path& file,
                                             std::string_view bytes) {
  return replaceFile(file, bytes);
}

std::error_code removeTree(FileSystem& files, const fs::path& entry, fs::path& failed) {
  // The kind as the system tells it, a link not followed: the standard
  // library does not see a junction on Windows, and would walk into it.
  const EntryKind kind = entryKindOf(entry, false);
  if (kind == EntryKind::Missing) return {};
  if (kind == EntryKind::Folder) {
    // Listed first, removed afterwards: a listing is not reliable while
    // entries disappear under it.
    std::error_code ec;
    const std::vector<ListedEntry> children = listFolder(entry, ec);
    if (ec) {
      failed = entry;
      return ec;
    }
    for (const ListedEntry& child : children) {
      if (const std::error_code error = removeTree(files, child.path, failed)) return error;
    }
  }
  if (const std::error_code error = files.remove(entry)) {
    failed = entry;
    return error;
  }
  return {};
}

}  // namespace migrel
