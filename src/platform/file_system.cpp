#include "platform/file_system.h"

#include <vector>

#include "platform/entry_kind.h"
#include "platform/record_file.h"

namespace migrel {

namespace fs = std::filesystem;

std::error_code FileSystem::replaceFile(const fs::path& file, std::string_view bytes) {
  std::error_code error;
  ReplacedFile replaced = ReplacedFile::open(file, error);
  if (error) return error;
  return replaced.commit(bytes);
}

std::error_code removeTree(FileSystem& files, const fs::path& entry, fs::path& failed) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(entry, ec);
  if (status.type() == fs::file_type::not_found) return {};
  if (ec) {
    failed = entry;
    return ec;
  }
  // The kind as the system tells it, a link not followed: the standard
  // library does not see a junction on Windows, and would walk into it.
  if (fs::is_directory(status) && entryKindOf(entry, false) == EntryKind::Folder) {
    // Listed first, removed afterwards: a listing is not reliable while
    // entries disappear under it.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
      children.push_back(it->path());
    }
    if (ec) {
      failed = entry;
      return ec;
    }
    for (const fs::path& child : children) {
      if (const std::error_code error = removeTree(files, child, failed)) return error;
    }
  }
  if (const std::error_code error = files.remove(entry)) {
    failed = entry;
    return error;
  }
  return {};
}

}  // namespace migrel
