#include "platform/held_folder.h"

namespace migrel {

namespace fs = std::filesystem;

bool HeldFolder::isStillAtItsPath() const {
  if (!isHeld()) return true;
  // Links are followed, as when the folder was held: a link that took the
  // folder's place (or a folder's above it) leads elsewhere unless it leads
  // back to this very folder, where writing is writing into the folder held.
  return entryIdentityOf(path_, true) == identity_;
}

fs::path HeldFolder::partBelow(const fs::path& entry) const {
  if (!isHeld()) return {};
  // Both made absolute against the same working folder: SQLite hands over
  // absolute names, the callers the paths they were given.
  std::error_code ec;
  const fs::path base = fs::absolute(path_, ec).lexically_normal();
  if (ec) return {};
  const fs::path whole = fs::absolute(entry, ec).lexically_normal();
  if (ec) return {};
  fs::path part = whole.lexically_relative(base);
  if (part.empty() || *part.begin() == "..") return {};
  // "dest/day/" and "dest/day" name the same folder: a trailing separator
  // leaves an empty last part, which is no entry.
  if (part.filename().empty()) part = part.parent_path();
  return part.empty() ? fs::path(".") : part;
}

}  // namespace migrel
