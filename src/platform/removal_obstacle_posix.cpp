#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/removal_obstacle.h"

namespace migrel {
namespace {

constexpr unsigned kFixedAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

// `path` itself, or with `follow` what a link there leads to (the folder
// holding an entry may be named by a link: the destination given as one).
bool statxOf(const std::filesystem::path& path, struct statx& info, bool follow = false) {
  return ::statx(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_MODE | STATX_UID,
                 &info) == 0;
}

bool fixed(const struct statx& info) {
  return (info.stx_attributes & info.stx_attributes_mask & kFixedAttributes) != 0;
}

}  // namespace

RemovalObstacle removalObstacleOf(const std::filesystem::path& entry) {
  struct statx info {};
  if (!statxOf(entry, info)) {
    return errno == ENOENT ? RemovalObstacle::None : RemovalObstacle::Unexamined;
  }
  // An entry goes by unlinking it from its folder: the folder's attributes
  // and permissions decide, and the entry's own attributes forbid it too.
  const std::filesystem::path folder =
      entry.has_parent_path() ? entry.parent_path() : std::filesystem::path(".");
  struct statx holder {};
  if (!statxOf(folder, holder, true)) return RemovalObstacle::Unexamined;
  if (fixed(info)) return RemovalObstacle::Attribute;
  if (fixed(holder)) return RemovalObstacle::FolderAttribute;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return RemovalObstacle::NoPermission;
  // In a sticky folder (/tmp) only the owners of the entry or of the folder
  // remove it; the superuser is taken to be allowed.
  const uid_t self = ::geteuid();
  if ((holder.stx_mode & S_ISVTX) != 0 && self != 0 && self != info.stx_uid &&
      self != holder.stx_uid) {
    return RemovalObstacle::NoPermission;
  }
  return RemovalObstacle::None;
}

}  // namespace migrel
